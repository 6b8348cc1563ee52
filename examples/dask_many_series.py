# Many series on a Dask cluster: a local one by default, or a real one with --scheduler ADDRESS.
#
#   python3 examples/dask_many_series.py                                  # local cluster, this machine
#   python3 examples/dask_many_series.py --scheduler tcp://10.0.0.5:8786  # an existing cluster
#
# Every worker needs zembrol installed (sh scripts/install-python.sh), as for any Dask task.
import argparse
import time

import dask
import dask.array as da
import dask.bag as db
import numpy as np
from dask.distributed import Client, LocalCluster

import zembrol
import zembrol.dask


# The series are made on the workers, each chunk from its own seed, so none crosses the network.
def noisy_sines(block_id, rows, samples):
    rng = np.random.default_rng(block_id)
    t = np.arange(samples)
    periods = rng.uniform(10, 200, size=(rows, 1))
    return np.sin(2 * np.pi * t / periods) + 0.5 * rng.standard_normal((rows, samples))


def main():
    parser = argparse.ArgumentParser(description="Many series through zembrol on a Dask cluster.")
    parser.add_argument("--scheduler", metavar="ADDRESS", help="address of a running Dask scheduler")
    parser.add_argument("--series", type=int, default=2000, help="number of series (default 2000)")
    parser.add_argument("--samples", type=int, default=1000, help="samples per series (default 1000)")
    parser.add_argument("--workers", type=int, default=2, help="worker processes of the local cluster (default 2)")
    args = parser.parse_args()

    if args.scheduler:
        cluster = None
        client = Client(args.scheduler)
    else:
        # This machine only: every server of the cluster on the loopback address.
        cluster = LocalCluster(n_workers=args.workers, threads_per_worker=1, processes=True, host="127.0.0.1",
                               dashboard_address=None, worker_dashboard_address="127.0.0.1:0",
                               scheduler_kwargs={"dashboard_address": "127.0.0.1:0"})
        client = Client(cluster)
    print("cluster:", client)

    rows_per_chunk = 250
    chunks = [da.from_delayed(
                  dask.delayed(noisy_sines)(i, min(rows_per_chunk, args.series - start), args.samples),
                  shape=(min(rows_per_chunk, args.series - start), args.samples), dtype=np.float64)
              for i, start in enumerate(range(0, args.series, rows_per_chunk))]
    series = da.concatenate(chunks, axis=0)

    # A dask.array of shape (series, samples), chunked along the series: one bag of results.
    start = time.perf_counter()
    periods = zembrol.dask.lowpass(series, mode="noise").map(lambda r: r.harmonics[0] if len(r.harmonics) else np.nan)
    strongest = periods.compute()
    elapsed = time.perf_counter() - start
    print(f"lowpass: {len(strongest)} series in {elapsed:.2f} s; strongest period of the first five:",
          np.round(strongest[:5], 1))

    # A dask.bag of series of any lengths, through the Kalman filter: the last slope of each.
    ramps = db.from_sequence(range(200), npartitions=8).map(lambda i: 0.01 * i * np.arange(100 + i))
    slopes = zembrol.dask.kalman(ramps, order=1, teach=20).map(lambda k: k.posteriori[-1, 1]).compute()
    print("kalman: last slope of the first five ramps:", np.round(slopes[:5], 4), "(true 0, 0.01, 0.02, ...)")

    # Results come back as the same objects a local call gives, to the bit.
    local = zembrol.lowpass(series[0].compute(), mode="noise")
    remote = zembrol.dask.lowpass(series[:1], mode="noise").compute()[0]
    print("first series equal to a local run:", np.array_equal(local.output, remote.output))

    client.close()
    if cluster is not None:
        cluster.close()


# The guard matters: the local cluster's worker processes import this file again.
if __name__ == "__main__":
    main()
