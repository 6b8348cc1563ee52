"""zembrol.dask against workers' memory limits: runs that fit complete to the bit, runs that do not fail
at once and say how to split them, Dask sees the results' true sizes, idle workers give memory back,
and a worker that cannot import zembrol (or has another version) is named before anything runs."""

import os
import pickle
import subprocess
import sys
import time

import dask.array as da
import dask.bag as db
import distributed
import numpy as np
import pytest
from dask.sizeof import sizeof

import zembrol
import zembrol.dask
from conftest import assert_same_bits
from test_dask import assert_same_kalman, assert_same_lowpass

# Every wait is bounded, so that a cluster that hangs fails the test instead of the whole run.
TIMEOUT = 60
# What "at once" means for a run that cannot fit: no task of it has had time to fill a worker.
AT_ONCE = 5.0
LIMIT = 400e6  # per worker: 2 workers of 2 threads, so 100 MB a task and 200 MB gathered
SAMPLES = 1000  # a full low-pass result: 49.5 KB; its output alone 8 KB


def loopback_cluster(**kwargs):
    return distributed.LocalCluster(processes=True, host="127.0.0.1", dashboard_address=None,
                                    worker_dashboard_address="127.0.0.1:0",
                                    scheduler_kwargs={"dashboard_address": "127.0.0.1:0"}, **kwargs)


@pytest.fixture(scope="module")
def tight():
    with loopback_cluster(n_workers=2, threads_per_worker=2, memory_limit=LIMIT) as cluster, \
            distributed.Client(cluster, timeout=TIMEOUT) as c:
        c.wait_for_workers(2, timeout=TIMEOUT)
        yield c


def noisy(count, samples=SAMPLES, seed=5):
    rng = np.random.default_rng(seed)
    return rng.standard_normal((count, samples)) + np.sin(np.arange(samples) / 7)


def rss(client):
    return client.run(lambda: __import__("psutil").Process().memory_info().rss)


# ==== sizes ========================================================================

@pytest.mark.parametrize("n", [1, 3, 100, 1000, 1 << 14])
def test_dask_sees_the_size_a_result_pickles_to(n):
    x = np.random.default_rng(n).standard_normal(n)
    results = [zembrol.lowpass(x, mode=mode) for mode in ("none", "lowpass", "noise")]
    results += [zembrol.kalman(x, order=order, mode=mode, teach=3) for order in (0, 2, 10)
                for mode in ("recursive", "window")]
    for r in results:
        pickled = len(pickle.dumps(r, protocol=pickle.HIGHEST_PROTOCOL))
        assert 0.8 * pickled <= sizeof(r) <= 1.2 * pickled, (r, sizeof(r), pickled)
    # A partition: Dask sizes a list from a sample of its items. Its pickle names the settings and
    # the class once, so that only arrays of some length weigh the same in both.
    if n < 100:
        return
    partition = zembrol.lowpass_many([x] * 30, workers=1)
    pickled = len(pickle.dumps(partition, protocol=pickle.HIGHEST_PROTOCOL))
    assert 0.8 * pickled <= sizeof(partition) <= 1.2 * pickled


@pytest.mark.parametrize("make", [
    lambda xs: zembrol.lowpass_many(xs, workers=1),
    lambda xs: zembrol.lowpass_many(xs, workers=1, mode="lowpass", fields=("output", "harmonics")),
    lambda xs: zembrol.kalman_many(xs, workers=1, order=3),
    lambda xs: zembrol.kalman_many(xs, workers=1, fields="priori"),
    lambda xs: zembrol.lowpass_many(xs[:1], workers=1) + zembrol.kalman_many(xs[1:], workers=1),  # not packed
    lambda xs: [],
])
def test_a_partition_travels_packed_and_unpacks_into_arrays_of_their_own(make):
    rng = np.random.default_rng(4)
    xs = [rng.standard_normal(n) for n in (0, 1, 5, 300, 1000)]
    partition = zembrol.dask._Partition(make(xs))
    packed = zembrol.dask._pack(partition) is not None
    back = pickle.loads(pickle.dumps(partition, protocol=pickle.HIGHEST_PROTOCOL))
    assert type(back) is zembrol.dask._Partition and len(back) == len(partition)
    for r, b in zip(partition, back):
        assert type(b) is type(r) and b.fields == r.fields and b.settings == r.settings
        for name in set(r.fields) & set(r._ARRAYS):
            assert getattr(b, name).dtype == getattr(r, name).dtype
            assert_same_bits(getattr(b, name), getattr(r, name), name)
            # A result kept alone keeps no other's memory.
            assert getattr(b, name).flags.owndata or not packed
        if isinstance(r, zembrol.LowPassResult):
            for name in ("noise_threshold", "spectrum_count", "sample_count"):
                assert type(getattr(b, name)) is type(getattr(r, name)) and getattr(b, name) == getattr(r, name)


def test_a_worker_sizes_results_without_importing_zembrol_dask():
    # A worker unpickles results with no more than the module itself; Dask is loaded there already.
    code = ("import dask.sizeof, pickle, sys, numpy as np, zembrol\n"
            "r = zembrol.lowpass(np.arange(1000.0))\n"
            "assert 'zembrol.dask' not in sys.modules\n"
            "print(dask.sizeof.sizeof(r), len(pickle.dumps(r)))\n")
    out = subprocess.run([sys.executable, "-c", code], env=os.environ, capture_output=True, text=True, check=True)
    measured, pickled = map(int, out.stdout.split())
    assert 0.8 * pickled <= measured <= 1.2 * pickled


# ==== the README's pattern under tight limits ======================================

def expected_lowpass(a):
    return [zembrol.lowpass(row) for row in a]


@pytest.mark.parametrize("count, partitions, fields, fits", [
    (600, 6, None, True),            # 30 MB of results
    (1500, 30, None, True),          # 75 MB: each worker holds a share, the client gathers them
    (4000, 40, None, False),         # 200 MB gathered in one place: more than half a worker's limit
    (4000, 40, ("output",), True),   # a sixth of that
    (4000, 4, ("output", "harmonics"), True),
])
def test_compute_completes_to_the_bit_or_fails_at_once(tight, count, partitions, fields, fits):
    a = noisy(count)
    bag = zembrol.dask.lowpass(db.from_sequence(list(a), npartitions=partitions), fields=fields)
    start = time.monotonic()
    if fits and fields is None:
        assert_same_lowpass(bag.compute(), expected_lowpass(a))
    elif fits:
        results = bag.compute()
        assert len(results) == count
        for i, (r, x) in enumerate(zip(results, a)):
            assert r.fields == fields
            for name in fields:
                assert_same_bits(getattr(r, name), getattr(zembrol.lowpass(x), name), f"series {i} {name}")
    else:
        with pytest.raises(MemoryError, match=r"gathers .* MB in one place.*stream them"):
            bag.compute()
        # client.compute would gather them on one worker: refused as well, before anything runs.
        with pytest.raises(MemoryError, match="gathers"):
            tight.compute(bag)
        assert time.monotonic() - start < AT_ONCE
    # Nothing was restarted.
    assert len(tight.scheduler_info()["workers"]) == 2


def test_a_partition_too_large_for_its_worker_fails_before_it_runs(tight):
    # 2,000 series in one partition need 115 MB, more than the 100 MB of a task: streamed, so that
    # only the partition's own size is in question.
    a = noisy(2000)
    pids = set(tight.run(os.getpid).values())
    parts = zembrol.dask.lowpass(db.from_sequence(list(a), npartitions=1)).to_delayed()
    start = time.monotonic()
    future = tight.compute(parts[0])
    with pytest.raises(MemoryError, match=r"series\[0\] to series\[1999\] need .*split the collection into at "
                                          r"least 2 times as many partitions"):
        future.result(timeout=TIMEOUT)
    assert time.monotonic() - start < AT_ONCE
    assert set(tight.run(os.getpid).values()) == pids  # no worker restarted


def test_a_dask_array_is_cut_into_chunks_that_fit(tight):
    # One chunk of 1,900 series needs 110 MB: cut in two, and the results are those of local runs.
    a = noisy(1900)
    bag = zembrol.dask.lowpass(da.from_array(a, chunks=(1900, SAMPLES)))
    assert bag.npartitions == 2
    assert_same_lowpass(bag.compute(), expected_lowpass(a))


def test_a_series_too_long_for_any_task_is_refused_at_the_call(tight):
    d = da.zeros((2, 1 << 20), chunks=(1, 1 << 20))
    with pytest.raises(MemoryError, match=r"a series of 1048576 samples needs .* more memory or fewer threads"):
        zembrol.dask.lowpass(d, resolution=2)
    # Kalman results are smaller: the same series fit.
    bag = zembrol.dask.kalman(d, order=0)
    assert [len(r) for r in bag.compute()] == [1 << 20, 1 << 20]


def test_kalman_fits_or_fails_at_once(tight):
    a = noisy(300, samples=2000)
    assert_same_kalman(zembrol.dask.kalman(db.from_sequence(list(a), npartitions=4), order=3).compute(),
                       [zembrol.kalman(row, order=3) for row in a])
    big = noisy(2, samples=1 << 20)
    with pytest.raises(MemoryError, match="gathers"):  # 2 x 134 MB at order 7
        zembrol.dask.kalman(db.from_sequence(list(big), npartitions=2), order=7).compute()


def test_idle_workers_give_memory_back(tight):
    before = rss(tight)
    a = noisy(4000)
    parts = zembrol.dask.lowpass(db.from_sequence(list(a), npartitions=80)).to_delayed()
    futures = tight.compute(parts)
    for future in distributed.as_completed(futures):
        future.result(timeout=TIMEOUT)
        future.release()
    del futures, future
    deadline = time.monotonic() + 10
    while True:
        after = rss(tight)
        grown = {w: (after[w] - before[w]) / 1e6 for w in before}
        # An idle worker keeps some 30 MB besides, now and then twice that (the allocator's own
        # pieces); the fault this catches kept 0.6 to 1.5 GB, all that its runs had held.
        if max(grown.values()) < 128 or time.monotonic() > deadline:
            break
        time.sleep(0.25)
    assert max(grown.values()) < 128, f"MB kept by each worker after its results were released: {grown}"


# ==== names ========================================================================

def test_a_bad_series_is_named_by_its_place_in_the_whole_collection(tight):
    series = [np.ones(8) for _ in range(9)]
    series[4] = np.ones((2, 4))
    literal = db.from_sequence(series, npartitions=3)
    computed = db.from_sequence(range(9), npartitions=3).map(lambda i: series[i])  # counted on the workers
    for bag in (literal, computed):
        with pytest.raises(ValueError, match=r"series\[4\] must be 1-D"):
            zembrol.dask.lowpass(bag).compute()
        with pytest.raises(ValueError, match=r"series\[4\] must be 1-D"):
            zembrol.dask.kalman(bag).compute()


@pytest.mark.parametrize("call, setting", [(zembrol.dask.lowpass, "bandwith"), (zembrol.dask.kalman, "teaching"),
                                           (zembrol.dask.lowpass, "workers")])
def test_an_unknown_setting_is_named(call, setting):
    with pytest.raises(TypeError, match=f"unknown setting '{setting}'; the settings are"):
        call(db.from_sequence([np.ones(4)]), **{setting: 1})


# ==== workers that cannot run zembrol ==============================================

PRELOADS = {
    "no zembrol": ("import sys\nsys.modules['zembrol'] = None\n", "ModuleNotFoundError"),
    "another version": ("import zembrol\nzembrol.__version__ = '0.0.0-other'\n", "zembrol 0.0.0-other"),
}


@pytest.mark.parametrize("case", PRELOADS)
def test_workers_that_cannot_run_zembrol_are_named_before_anything_runs(tmp_path, case):
    source, reason = PRELOADS[case]
    preload = tmp_path / "preload_case.py"
    preload.write_text(source)
    with loopback_cluster(n_workers=1, threads_per_worker=1) as cluster, \
            distributed.Client(cluster, timeout=TIMEOUT) as c:
        c.wait_for_workers(1, timeout=TIMEOUT)
        (good,) = c.scheduler_info()["workers"]
        worker = subprocess.Popen([sys.executable, "-m", "distributed.cli.dask_worker", cluster.scheduler_address,
                                   "--nthreads", "1", "--no-nanny", "--host", "127.0.0.1", "--dashboard-address",
                                   "127.0.0.1:0", "--death-timeout", str(TIMEOUT), "--preload", str(preload)],
                                  env=os.environ, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        try:
            c.wait_for_workers(2, timeout=TIMEOUT)
            (bad,) = set(c.scheduler_info()["workers"]) - {good}
            with pytest.raises(RuntimeError) as raised:
                zembrol.dask.lowpass(db.from_sequence([np.ones(4)]))
            message = str(raised.value)
            assert f"1 of 2 workers cannot run zembrol {zembrol.__version__}: {bad} (" in message
            assert reason in message and good not in message
        finally:
            worker.terminate()
            worker.wait(timeout=TIMEOUT)
