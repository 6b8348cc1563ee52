"""zembrol.dask on a real cluster of worker processes: results pickle, travel and equal local runs to
the bit, and a worker lost in the middle of a run costs time, not results."""

import os
import pickle
import signal
import subprocess
import sys
import time

import dask.array as da
import dask.bag as db
import distributed
import numpy as np
import pytest

import zembrol
import zembrol.dask
from conftest import assert_same_bits

# Every wait is bounded, so that a cluster that hangs fails the test instead of the whole run.
TIMEOUT = 120


def many_series(count=24, seed=3):
    rng = np.random.default_rng(seed)
    series = []
    for i in range(count):
        n = int(rng.integers(3, 700))
        x = np.sin(2 * np.pi * np.arange(n) / (5 + i)) + 0.3 * rng.standard_normal(n)
        if n > 10:
            x[n // 2] += 9  # an outlier for the clipping
        series.append(x)
    return series


def assert_same_lowpass(actual, expected):
    assert len(actual) == len(expected)
    for i, (a, e) in enumerate(zip(actual, expected)):
        for field in ("input", "output", "input_spectrum", "output_spectrum", "harmonics"):
            assert_same_bits(getattr(a, field), getattr(e, field), f"series {i} {field}")
        assert np.array_equal(a.histogram, e.histogram)
        assert (a.noise_threshold, a.spectrum_count, a.sample_count, a.settings) == \
            (e.noise_threshold, e.spectrum_count, e.sample_count, e.settings)


def assert_same_kalman(actual, expected):
    assert len(actual) == len(expected)
    for i, (a, e) in enumerate(zip(actual, expected)):
        assert_same_bits(a.posteriori, e.posteriori, f"series {i} posteriori")
        assert_same_bits(a.priori, e.priori, f"series {i} priori")
        assert a.settings == e.settings


def start_cluster():
    # dashboard_address=None turns the dashboards off, but the scheduler and the workers still serve
    # HTTP (health, metrics) on every interface; both are pinned to the loopback address as well.
    return distributed.LocalCluster(processes=True, n_workers=2, threads_per_worker=1, host="127.0.0.1",
                                    dashboard_address=None, worker_dashboard_address="127.0.0.1:0",
                                    scheduler_kwargs={"dashboard_address": "127.0.0.1:0"})


@pytest.fixture(scope="module")
def client():
    with start_cluster() as cluster, distributed.Client(cluster, timeout=TIMEOUT) as c:
        c.wait_for_workers(2, timeout=TIMEOUT)
        yield c


def test_the_cluster_listens_on_the_loopback_address_only(client):
    psutil = pytest.importorskip("psutil")
    pids = {os.getpid(), *client.run(os.getpid).values()}
    pids |= {p.pid for p in psutil.Process().children(recursive=True)}
    listening = {(pid, c.laddr.ip) for pid in pids for c in psutil.Process(pid).connections("inet")
                 if c.status == psutil.CONN_LISTEN}
    assert listening and {ip for _, ip in listening} == {"127.0.0.1"}, listening


def test_results_pickle_to_equal_objects():
    x = many_series(1)[0]
    for result, same in ((zembrol.lowpass(x, mode="noise"), assert_same_lowpass),
                         (zembrol.kalman(x, order=2, teach=4), assert_same_kalman)):
        back = pickle.loads(pickle.dumps(result, protocol=pickle.HIGHEST_PROTOCOL))
        assert type(back) is type(result)
        same([back], [result])


def test_importing_zembrol_leaves_dask_alone():
    code = "import sys, zembrol; sys.exit('dask' in sys.modules)"
    assert subprocess.run([sys.executable, "-c", code], env=os.environ).returncode == 0


@pytest.mark.parametrize("settings", [{}, {"mode": "lowpass", "bandwidth": 0.2, "resolution": 3},
                                      {"mode": "none", "suppression": "large"}])
def test_lowpass_bag_equals_local_runs(client, settings):
    series = many_series()
    results = zembrol.dask.lowpass(db.from_sequence(series, npartitions=5), **settings).compute()
    assert_same_lowpass(results, [zembrol.lowpass(x, **settings) for x in series])


@pytest.mark.parametrize("settings", [{}, {"order": 1, "mode": "window", "teach": 6}])
def test_kalman_bag_equals_local_runs(client, settings):
    series = many_series()
    results = zembrol.dask.kalman(db.from_sequence(series, npartitions=4), **settings).compute()
    assert_same_kalman(results, [zembrol.kalman(x, **settings) for x in series])


@pytest.mark.parametrize("chunks", [(3, 500), (4, 128)])
def test_array_rows_equal_local_runs(client, chunks):
    rng = np.random.default_rng(7)
    a = rng.standard_normal((10, 500))
    d = da.from_array(a, chunks=chunks)
    assert_same_lowpass(zembrol.dask.lowpass(d, mode="lowpass", bandwidth=0.3).compute(),
                        [zembrol.lowpass(row, mode="lowpass", bandwidth=0.3) for row in a])
    assert_same_kalman(zembrol.dask.kalman(d, order=1).compute(), [zembrol.kalman(row, order=1) for row in a])


def test_bad_input_fails_where_the_call_is_made():
    bag = db.from_sequence([[1.0, 2.0]])
    with pytest.raises(ValueError, match="bandwidth"):
        zembrol.dask.lowpass(bag, bandwidth=2)
    with pytest.raises(TypeError):
        zembrol.dask.lowpass(bag, bandwith=0.2)
    with pytest.raises(ValueError, match="order"):
        zembrol.dask.kalman(bag, order=-1)
    with pytest.raises(TypeError, match="dask"):
        zembrol.dask.lowpass([[1.0, 2.0]])
    with pytest.raises(ValueError, match="shape"):
        zembrol.dask.lowpass(da.zeros((2, 3, 4)))


def test_a_killed_worker_is_replaced_and_the_results_complete():
    # Partitions long enough that both workers are busy when one of them is killed.
    rng = np.random.default_rng(11)
    series = [rng.standard_normal(1 << 15) for _ in range(48)]
    expected = [zembrol.lowpass(x, resolution=3) for x in series]
    with start_cluster() as cluster, distributed.Client(cluster, timeout=TIMEOUT) as c:
        c.wait_for_workers(2, timeout=TIMEOUT)
        pids = c.run(os.getpid)
        future = c.compute(zembrol.dask.lowpass(db.from_sequence(series, npartitions=24), resolution=3))
        deadline = time.monotonic() + TIMEOUT
        while not any(c.processing().values()):
            assert time.monotonic() < deadline, "no task started"
            time.sleep(0.01)
        victim = next(a for a, tasks in c.processing().items() if tasks)
        os.kill(pids[victim], signal.SIGKILL)
        results = future.result(timeout=TIMEOUT)
        assert_same_lowpass(results, expected)
        # The nanny started a new process in the killed one's place.
        c.wait_for_workers(2, timeout=TIMEOUT)
        assert pids[victim] not in c.run(os.getpid).values()
