"""zembrol.kalman, kalman_many and KalmanFilter against `zembrol kalman`."""

import weakref

import numpy as np
import pytest

import zembrol
from conftest import assert_same_bits, cli_kalman


def _samples():
    rng = np.random.default_rng(5)
    t = np.arange(300)
    x = 0.02 * t**1.5 + np.sin(t / 9) + 0.3 * rng.standard_normal(t.size)
    x[[40, 41]] = [0.0, -0.0]
    special = x.copy()
    special[[100, 150, 151]] = [np.nan, np.inf, -np.inf]
    return {"smooth": x, "special": special, "worked": np.array([1, 3, 2, 4, 6, 5, 7.0]), "empty": np.array([])}


SAMPLES = _samples()
CASES = [(name, order, mode, teach)
         for name in SAMPLES
         for order, mode, teach in [(0, "recursive", 0), (1, "recursive", 0), (2, "recursive", 0), (2, "recursive", 5),
                                    (5, "recursive", 30), (10, "recursive", 3), (0, "window", 0), (1, "window", 2),
                                    (3, "window", 20), (10, "window", 1)]]


@pytest.mark.parametrize("name,order,mode,teach", CASES)
def test_kalman_equals_the_command_line(name, order, mode, teach):
    x = SAMPLES[name]
    r = zembrol.kalman(x, order=order, mode=mode, teach=teach)
    post, prio = cli_kalman(x, order, mode, teach)
    assert r.posteriori.shape == r.priori.shape == (len(x), order + 1)
    assert_same_bits(r.posteriori, post, "posteriori")
    assert_same_bits(r.priori, prio, "priori")
    assert r.settings == {"order": order, "mode": mode, "teach": teach}


@pytest.mark.parametrize("name,order,mode,teach", [c for c in CASES if c[0] != "empty"])
def test_update_filter_and_predict_continue_one_series(name, order, mode, teach):
    x = SAMPLES[name]
    post, prio = cli_kalman(x, order, mode, teach, predict=3)
    one = zembrol.KalmanFilter(order, mode, teach)
    for i, sample in enumerate(x):
        p, q = one.update(sample)
        assert_same_bits(p, post[i], f"update {i}")
        assert_same_bits(q, prio[i], f"update {i}")
    assert_same_bits(one.predict(3), post[len(x):], "predict")

    # The series continues across calls, in pieces of any size, and `reset` starts a new one.
    pieces = zembrol.KalmanFilter(order=order, mode=mode, teach=teach)
    cut = len(x) // 3
    first = pieces.filter(x[:cut])
    pieces.update(x[cut])
    rest = pieces.filter(x[cut + 1:])
    assert_same_bits(np.vstack([first.posteriori, rest.posteriori]), np.delete(post[:len(x)], cut, axis=0))
    assert_same_bits(np.vstack([first.priori, rest.priori]), np.delete(prio[:len(x)], cut, axis=0))
    pieces.reset()
    assert_same_bits(pieces.filter(x).posteriori, post[:len(x)])


def test_settings_are_attributes_and_follow_the_component():
    k = zembrol.KalmanFilter()
    assert (k.order, k.mode, k.teach) == (2, "recursive", 0)
    k.order = 1
    k.teach = 4
    k.mode = "window"
    assert k.settings == {"order": 1, "mode": "window", "teach": 4}
    assert repr(k) == "KalmanFilter(order=1, mode='window', teach=4)"
    # A series keeps the order it started with; the rows have the width of the order in force.
    k.filter([1.0, 2, 3, 4, 5, 6])
    k.order = 2
    p, q = k.update(7.0)
    assert p.shape == q.shape == (3,)
    assert k.predict(0).shape == (0, 3)
    fresh = zembrol.KalmanFilter(order=3)
    assert_same_bits(fresh.predict(2), np.zeros((2, 4)))  # nothing to advance before the first sample


def test_a_long_run_is_one_run_across_the_internal_chunks():
    rng = np.random.default_rng(1)
    x = np.cumsum(rng.standard_normal(200_003))
    whole = zembrol.kalman(x, order=2, teach=10)
    k = zembrol.KalmanFilter(order=2, teach=10)
    parts = [k.filter(x[a:b]) for a, b in [(0, 70_001), (70_001, 70_002), (70_002, 200_003)]]
    assert_same_bits(np.vstack([p.posteriori for p in parts]), whole.posteriori)
    assert_same_bits(np.vstack([p.priori for p in parts]), whole.priori)
    assert_same_bits(whole.posteriori[-5:], np.vstack([whole.posteriori[-5:]]))


def test_arrays_given_out_are_never_written_again():
    # The arrays of a dropped result are reused by the next run of the same shape; held ones never.
    x, y = SAMPLES["smooth"], SAMPLES["smooth"][::-1].copy()
    first = zembrol.kalman(x, order=2)
    kept = first.posteriori.copy()
    second = zembrol.kalman(y, order=2)
    assert_same_bits(first.posteriori, kept)
    address = second.priori.ctypes.data
    del second
    third = zembrol.kalman(x, order=2)
    assert third.priori.ctypes.data == address
    assert_same_bits(third.posteriori, kept)
    f = zembrol.KalmanFilter(order=2)
    a = f.filter(x[:100])
    b = f.filter(x[100:200])
    assert not np.shares_memory(a.posteriori, b.posteriori)


def _batch():
    # Empty and one-sample series, the lengths around a filter's first estimate, non-finite samples
    # followed by finite ones on the same worker, and a series longer than the chunks a run is cut
    # into between two looks at Ctrl-C.
    rng = np.random.default_rng(8)
    series = [np.array([]), np.array([2.5]), SAMPLES["special"], SAMPLES["worked"], SAMPLES["smooth"]]
    series += [rng.standard_normal(n).cumsum() for n in (2, 3, 11, 12, 13, 1000, 0, 1)]
    series += [rng.standard_normal(70_001).cumsum(), SAMPLES["smooth"][::-1].copy()]
    # Arrays the batch must convert rather than take as they are: strided, byte-swapped, integer.
    series += [SAMPLES["smooth"][::3], SAMPLES["smooth"].astype(">f8"), np.arange(-20, 20, 3, dtype=np.int16)]
    return series


BATCH = _batch()
BATCH_SETTINGS = [(0, "recursive", 0), (2, "recursive", 0), (2, "recursive", 7), (10, "recursive", 3),
                  (0, "window", 0), (2, "window", 5), (10, "window", 1), (10, "window", 40)]


@pytest.mark.parametrize("order,mode,teach", BATCH_SETTINGS)
def test_kalman_many_equals_kalman_and_a_fresh_filter_on_each_series(order, mode, teach):
    settings = {"order": order, "mode": mode, "teach": teach}
    expected = [zembrol.kalman(s, **settings) for s in BATCH]
    for s, e in zip(BATCH, expected):
        fresh = zembrol.KalmanFilter(order, mode, teach).filter(s)
        assert_same_bits(e.posteriori, fresh.posteriori, "kalman against a fresh filter")
    for workers in (1, 3, None):
        batch = zembrol.kalman_many(iter(BATCH), workers=workers, **settings)
        assert len(batch) == len(BATCH)
        for i, (result, e) in enumerate(zip(batch, expected)):
            assert isinstance(result, zembrol.KalmanResult)
            assert result.posteriori.shape == result.priori.shape == (len(BATCH[i]), order + 1)
            assert_same_bits(result.posteriori, e.posteriori, f"workers={workers}, series {i}: posteriori")
            assert_same_bits(result.priori, e.priori, f"workers={workers}, series {i}: priori")
            assert result.settings == settings
    assert zembrol.kalman_many([]) == []
    # Lists and tuples of ints run as their float64 series.
    ints = zembrol.kalman_many([[1, 3, 2, 4], (5, 6, 8)], order=1)
    assert_same_bits(ints[1].priori, zembrol.kalman([5.0, 6.0, 8.0], order=1).priori)


def test_kalman_many_never_writes_the_arrays_of_an_earlier_batch():
    # As lowpass_many: every batch's arrays are new, those of a dropped result die with it, and a
    # kept result, a kept array and a view of one are never written.
    rng = np.random.default_rng(9)
    series = [rng.standard_normal(n) for n in (1000, 1000, 300, 0, 1, 2)] * 4
    other = [s[::-1] * 2 for s in series]
    first = zembrol.kalman_many(series, workers=3)
    dropped = [weakref.ref(a) for r in first[3:] for a in (r.posteriori, r.priori)]
    kept, priori, view = first[0], first[1].priori, first[2].posteriori[3:40]
    held = [kept.posteriori, kept.priori, priori, view]
    copies = [a.copy() for a in held]
    del first
    assert all(d() is None for d in dropped), "an array of a dropped result is still alive"
    second = zembrol.kalman_many(other, workers=3)
    arrays = [a for r in second for a in (r.posteriori, r.priori)]
    for s, result in zip(other, second):
        assert_same_bits(result.posteriori, zembrol.kalman(s).posteriori)
        assert_same_bits(result.priori, zembrol.kalman(s).priori)
    for a, values in zip(held, copies):
        assert_same_bits(a, values, "an array still referred to")
        assert not any(np.shares_memory(a, b) for b in arrays)
    del second, arrays
    third = zembrol.kalman_many(series, workers=3, order=1)
    for s, result in zip(series, third):
        assert_same_bits(result.posteriori, zembrol.kalman(s, order=1).posteriori)
    assert_same_bits(view, copies[-1], "a view of a dropped result")


def test_kalman_many_and_lowpass_many_keep_no_arrays_on_any_number_of_workers():
    series = [np.random.default_rng(10).standard_normal(1000) for _ in range(4)]

    def refs(results, fields):
        return [weakref.ref(getattr(r, f)) for r in results for f in fields]

    for workers in (1, 3):
        tracks = refs(zembrol.kalman_many(series, workers=workers), ("posteriori", "priori"))
        cleaned = refs(zembrol.lowpass_many(series, workers=workers), ("input", "output"))
        assert all(r() is None for r in tracks + cleaned), f"a batch on {workers} workers kept its arrays"
