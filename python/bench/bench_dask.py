"""Series per second through zembrol.dask on one machine against lowpass_many on the same cores.

    sh bench/record.sh dask /usr/bin/python3 python/bench/bench_dask.py [--series N] [--workers W]

A LocalCluster of W worker processes of one thread each, on 127.0.0.1, against lowpass_many with
W threads in this process; both with full results and with fields=("output",). The series are made
on the workers and persisted there (as a real run would read them where they lie). Two clocks:
"gathered" runs from the call to every result in this process (the tasks, the transfer and the
unpickling, as lowpass_many's time holds its results: bag.compute()); "kept" to every result held
on the workers (bag.persist(), as for results written where they are computed). Run with
PYTHONPATH=build/python (the module built).
"""

import argparse
import logging
import statistics
import time
import warnings

import dask
import dask.array as da
import distributed
import numpy as np

import zembrol
import zembrol.dask


def block(seed, rows, samples):
    rng = np.random.default_rng(seed)
    t = np.arange(samples)
    return np.sin(2 * np.pi * t / rng.uniform(10, 200, size=(rows, 1))) + 0.5 * rng.standard_normal((rows, samples))


def median_time(run, repeats, before=None):
    times = []
    for _ in range(repeats):
        if before is not None:
            before()
        start = time.perf_counter()
        run()
        times.append(time.perf_counter() - start)
    return statistics.median(times), min(times), max(times)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--series", type=int, default=20000)
    parser.add_argument("--samples", type=int, default=1000)
    parser.add_argument("--workers", type=int, default=6, help="worker processes, and lowpass_many's threads")
    parser.add_argument("--partitions", type=int, default=0, help="default: 4 per worker")
    parser.add_argument("--repeats", type=int, default=5)
    args = parser.parse_args()
    partitions = args.partitions or 4 * args.workers
    rows = -(-args.series // partitions)
    sizes = [min(rows, args.series - start) for start in range(0, args.series, rows)]

    warnings.simplefilter("ignore", zembrol.ClippingWarning)
    local = np.concatenate([block(i, n, args.samples) for i, n in enumerate(sizes)])
    series = list(local)
    print(f"{args.series} series of {args.samples} samples, {args.workers} workers, {len(sizes)} partitions, "
          f"median of {args.repeats} (min-max)")
    figures = {}
    for fields in (None, ("output",)):
        name = "full" if fields is None else "output"
        zembrol.lowpass_many(series[:100], workers=args.workers, fields=fields)
        t = median_time(lambda: zembrol.lowpass_many(series, workers=args.workers, fields=fields), args.repeats)
        figures["lowpass_many", name] = t
        print(f"lowpass_many  {name:7s} {t[0]:7.3f} s  ({t[1]:.3f}-{t[2]:.3f})  {args.series / t[0]:9,.0f} series/s")

    with distributed.LocalCluster(n_workers=args.workers, threads_per_worker=1, processes=True, host="127.0.0.1",
                                  dashboard_address=None, worker_dashboard_address="127.0.0.1:0",
                                  scheduler_kwargs={"dashboard_address": "127.0.0.1:0"},
                                  silence_logs=logging.ERROR) as cluster, distributed.Client(cluster) as client:
        client.wait_for_workers(args.workers, timeout=60)
        # The series are noisy sines; a warning of heavy clipping in every task would only clutter.
        client.run(lambda: __import__("warnings").simplefilter("ignore", zembrol.ClippingWarning))
        chunks = [da.from_delayed(dask.delayed(block)(i, n, args.samples), shape=(n, args.samples), dtype=np.float64)
                  for i, n in enumerate(sizes)]
        array = da.concatenate(chunks).persist()
        distributed.wait(array, timeout=120)
        assert np.array_equal(array[:3].compute(), local[:3])
        def forgotten(bag):
            # The next run must not find the results of the one before still held on the workers.
            keys = [str(k) for k in bag.__dask_keys__()]
            deadline = time.monotonic() + 60
            while any(client.who_has(keys).values()) and time.monotonic() < deadline:
                time.sleep(0.01)
            return bag

        def kept(bag):
            results = bag.persist()
            distributed.wait(results, timeout=300)

        for fields in (None, ("output",)):
            name = "full" if fields is None else "output"
            bag = zembrol.dask.lowpass(array, fields=fields)
            bag.compute()
            for clock, run in (("gathered", lambda: bag.compute()), ("kept", lambda: kept(bag))):
                t = median_time(run, args.repeats, before=lambda: forgotten(bag))
                ratio = figures["lowpass_many", name][0] / t[0]
                print(f"zembrol.dask  {name:7s} {t[0]:7.3f} s  ({t[1]:.3f}-{t[2]:.3f})  "
                      f"{args.series / t[0]:9,.0f} series/s  {ratio:.2f} x lowpass_many, {clock}")


if __name__ == "__main__":
    main()
