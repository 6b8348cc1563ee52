"""The progress argument: the component's own report values, a bar on stderr, errors it raises."""

import threading

import numpy as np
import pytest

import zembrol
from conftest import assert_same_bits, readers_lowpass

X = np.sin(np.arange(3000) / 7.0) + np.random.default_rng(2).standard_normal(3000) * 0.2

SETTINGS = dict(mode="noise", bandwidth=0.1, resolution=2, overshoot=True, suppression="medium",
                noise_degree="medium")


@pytest.mark.parametrize("size,resolution", [(1, 1), (2, 1), (3, 1), (3000, 2), (5000, 1)])
def test_callable_gets_the_percent_of_every_report(tmp_path, size, resolution):
    settings = {**SETTINGS, "resolution": resolution}
    seen = []
    zembrol.lowpass(X[:size] if size <= 3000 else np.resize(X, size), progress=seen.append, resolution=resolution)
    expected = readers_lowpass(tmp_path, X[:size] if size <= 3000 else np.resize(X, size), settings)["steps"]
    assert_same_bits(seen, expected, "percent")
    if seen:
        assert all(0 <= p <= 99 for p in seen) and seen == sorted(seen)
    f = zembrol.LowPassFilter(resolution=resolution)
    again = []
    f.run(X[:size] if size <= 3000 else np.resize(X, size), progress=again.append)
    assert_same_bits(again, expected, "LowPassFilter.run")


def test_2d_and_batches_report_the_whole_job():
    seen = []
    zembrol.lowpass(np.stack([X, X]), progress=seen.append)
    assert seen == sorted(seen) and seen[0] < 50 < seen[-1] <= 100
    for many in (zembrol.lowpass_many, zembrol.kalman_many):
        batch = []
        many([X] * 40, workers=2, progress=batch.append)
        assert batch == sorted(batch) and batch[-1] == 100.0 and all(0 <= p <= 100 for p in batch), many


def test_true_draws_a_bar_on_stderr(capfd):
    zembrol.lowpass(X, progress=True)
    err = capfd.readouterr().err
    assert err.startswith("\rlowpass [") and err.endswith("] 100%\n")
    zembrol.lowpass_many([X] * 3, progress=True)
    assert capfd.readouterr().err.endswith("] 100%\n")
    zembrol.kalman_many([X] * 3, progress=True)
    err = capfd.readouterr().err
    assert err.startswith("\rkalman_many [") and err.endswith("] 100%\n")


def test_an_error_in_the_callable_cancels_the_run_and_propagates():
    calls = []

    def fail(percent):
        calls.append(percent)
        if len(calls) == 3:
            raise RuntimeError("stop here")

    with pytest.raises(RuntimeError, match="stop here"):
        zembrol.lowpass(X, progress=fail)
    assert len(calls) == 3  # cancelled at the next report point: no later report
    for many in (zembrol.lowpass_many, zembrol.kalman_many):
        with pytest.raises(RuntimeError, match="stop here"):
            calls.clear()
            many([X] * 500, workers=2, progress=fail)
    # The filters are whole afterwards.
    assert np.isfinite(zembrol.lowpass(X).output).all()
    assert_same_bits(zembrol.kalman_many([X] * 3, workers=2)[2].priori, zembrol.kalman(X).priori)


def test_a_callable_may_run_the_filter_itself():
    inner = []
    zembrol.lowpass(X, progress=lambda p: inner.append(zembrol.lowpass(X[:100]).sample_count))
    assert inner and set(inner) == {100}
    f = zembrol.LowPassFilter()
    with pytest.raises(RuntimeError, match="already running"):
        f.run(X, progress=lambda p: f.run(X))


def test_threads_run_at_once_and_give_the_same_bits():
    expected = zembrol.lowpass(X, mode="lowpass")
    results = [None] * 6

    def work(i):
        results[i] = zembrol.lowpass(X, mode="lowpass")

    threads = [threading.Thread(target=work, args=(i,)) for i in range(len(results))]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    for r in results:
        assert_same_bits(r.output, expected.output)
        assert_same_bits(r.harmonics, expected.harmonics)
