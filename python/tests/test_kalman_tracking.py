"""Tracking real series: missing samples, rows with an estimate, forecasts with intervals, copies,
time units; through zembrol.kalman, kalman_many, KalmanFilter and `zembrol kalman` alike."""

import copy
import io
import pickle
import subprocess

import numpy as np
import pytest

import zembrol
from conftest import CLI, assert_same_bits, need

pd = pytest.importorskip("pandas")


def cli(x, *args):
    """`zembrol kalman ARGS` on the samples of `x` (NaN written as nan): its CSV lines as a DataFrame."""
    text = "".join(f"{float(v)!r}\n" for v in x)
    out = subprocess.run([need(CLI, "zembrol"), "kalman", *args], input=text, capture_output=True, text=True)
    assert out.returncode == 0, out.stderr
    return pd.read_csv(io.StringIO(out.stdout), float_precision="round_trip")


def cli_fails(x, *args):
    text = "".join(f"{float(v)!r}\n" for v in x)
    return subprocess.run([need(CLI, "zembrol"), "kalman", *args], input=text, capture_output=True, text=True)


def line(n):
    return 3.0 + 0.5 * np.arange(n)


# Gaps at the start, in the middle, at the end, and longer than the memory (the window is 22 samples).
GAPS = {"start": (0, 5), "while the window fills": (10, 2), "middle": (100, 3), "end": (295, 5),
        "longer than the memory": (120, 60)}
MODES = [("recursive", 1, 20, 1), ("window", 1, 20, 22)]  # mode, order, teach, rows before the first estimate


@pytest.mark.parametrize("gap", list(GAPS))
@pytest.mark.parametrize("mode,order,teach,warm", MODES)
def test_gaps_in_every_entry_point(gap, mode, order, teach, warm):
    begin, length = GAPS[gap]
    x = line(300)
    x[begin:begin + length] = np.nan
    settings = dict(order=order, mode=mode, teach=teach, missing="predict")
    k = zembrol.kalman(x, **settings)
    first = (length if begin == 0 else 0) + warm
    assert_same_bits(k.missing, np.isnan(x))
    assert_same_bits(k.ready, np.arange(300) >= first)
    # A line is followed through the gap and after it.
    np.testing.assert_allclose(k.posteriori[first:, 0], line(300)[first:], atol=1e-6)
    np.testing.assert_allclose(k.posteriori[first:, 1], 0.5, atol=1e-6)

    many = zembrol.kalman_many([x, x[::-1].copy()], workers=2, **settings)[0]
    assert_same_bits(many.posteriori, k.posteriori)
    assert_same_bits(many.ready, k.ready)
    assert_same_bits(many.missing, k.missing)
    f = zembrol.KalmanFilter(order, mode, teach, missing="predict")
    rows = [f.update(v) for v in x]
    assert_same_bits(np.array([p for p, _ in rows]), k.posteriori)
    assert_same_bits(np.array([q for _, q in rows]), k.priori)
    table = cli(x, "--order", str(order), "--mode", mode, "--teach", str(teach), "--missing", "predict")
    assert_same_bits(table[[f"post{j}" for j in range(order + 1)]].to_numpy(), k.posteriori)
    assert_same_bits(table[[f"prio{j}" for j in range(order + 1)]].to_numpy(), k.priori)


def test_propagate_is_todays_run_and_predict_changes_nothing_without_gaps():
    x = np.cumsum(np.random.default_rng(3).standard_normal(5000))
    for mode in ("recursive", "window"):
        today = zembrol.kalman(x, order=2, mode=mode, teach=9)
        for missing in ("propagate", "predict", "raise"):
            k = zembrol.kalman(x, order=2, mode=mode, teach=9, missing=missing)
            assert_same_bits(k.posteriori, today.posteriori)
            assert_same_bits(k.priori, today.priori)
    y = x.copy()
    y[[10, 2000]] = np.nan
    a, b = zembrol.kalman(y), zembrol.kalman(y, missing="propagate")
    assert_same_bits(a.posteriori, b.posteriori)
    assert np.isnan(a.posteriori[-1]).all()  # the component's way: a NaN is a sample
    assert a.settings == {"order": 2, "mode": "recursive", "teach": 0}
    assert zembrol.kalman(y, missing="predict").settings["missing"] == "predict"


def test_raise_names_the_first_missing_sample_everywhere():
    x = np.array([1.0, 2, 3, np.nan, 5, np.nan])
    with pytest.raises(ValueError, match=r"x\[3\] is missing \(NaN\) and missing='raise'"):
        zembrol.kalman(x, missing="raise")
    with pytest.raises(ValueError, match=r"series\[1\]\[3\] is missing"):
        zembrol.kalman_many([x[:3], x], missing="raise")
    f = zembrol.KalmanFilter(order=1, missing="raise")
    f.update(1.0)
    with pytest.raises(ValueError, match="missing='raise'"):
        f.update(float("nan"))
    assert_same_bits(f.update(2.0)[0], zembrol.kalman([1.0, 2.0], order=1).posteriori[-1])  # nothing taken
    with pytest.raises(ValueError, match=r"x\[3\]"):
        f.filter(x)
    out = cli_fails(x, "--missing", "raise")
    assert out.returncode == 2
    assert "sample 4 is missing (nan), and --missing raise refuses it" in out.stderr
    assert len(out.stdout.splitlines()) == 4  # the header and the three samples before it


def test_a_few_percent_missing_on_co2_ends_near_the_full_run():
    co2 = pytest.importorskip("statsmodels.datasets.co2").load_pandas().data["co2"].interpolate()
    x = co2.to_numpy()
    gappy = x.copy()
    rng = np.random.default_rng(4)
    gappy[rng.choice(len(x), size=len(x) * 3 // 100, replace=False)] = np.nan
    for mode in ("recursive", "window"):
        full = zembrol.kalman(x, order=1, mode=mode, teach=104)
        gaps = zembrol.kalman(gappy, order=1, mode=mode, teach=104, missing="predict")
        assert np.isfinite(gaps.posteriori).all()
        assert abs(gaps.posteriori[-1, 0] - full.posteriori[-1, 0]) < 0.5  # ppm, of about 370
        assert abs(gaps.posteriori[-1, 1] - full.posteriori[-1, 1]) < 0.02  # ppm per week


def test_masked_values_are_missing_samples_never_data():
    x = np.ma.masked_array(line(50), mask=np.zeros(50, bool))
    x[[0, 20, 21]] = np.ma.masked
    with_nan = np.where(np.ma.getmaskarray(x), np.nan, x.data)
    for missing in ("propagate", "predict"):
        k = zembrol.kalman(x, order=1, missing=missing)
        assert_same_bits(k.posteriori, zembrol.kalman(with_nan, order=1, missing=missing).posteriori)
        assert_same_bits(k.missing, np.ma.getmaskarray(x))
    assert x.data[20] == 13.0  # the caller's array is left as it was
    many = zembrol.kalman_many([x], order=1, missing="predict")[0]
    assert_same_bits(many.posteriori, zembrol.kalman(with_nan, order=1, missing="predict").posteriori)
    f = zembrol.KalmanFilter(order=1, missing="predict")
    f.filter(x[:19])
    f.update(np.ma.masked)
    assert f.update(x[21]) is not None


def test_ready_marks_the_rows_with_an_estimate_and_the_plot_leaves_the_others_out():
    matplotlib = pytest.importorskip("matplotlib")
    matplotlib.use("Agg")
    x = 315 + 0.05 * np.arange(400) + np.sin(np.arange(400) / 8)
    k = zembrol.kalman(x, order=2, mode="window", teach=30)
    assert not k.ready[:33].any() and k.ready[33:].all()
    assert (k.posteriori[~k.ready] == 0).all()
    axes = k.plot(x=x)
    low, high = axes[0].get_ylim()
    assert low > 300, "the rows without an estimate stretched the value axis down to 0"
    frame = k.to_pandas()
    assert list(frame.columns) == ["post0", "post1", "post2", "prio0", "prio1", "prio2", "ready", "missing"]


def test_forecast_leaves_the_filter_alone_and_matches_predict():
    x = np.cumsum(np.random.default_rng(6).standard_normal(500))
    for mode, teach in (("recursive", 30), ("window", 15)):
        f = zembrol.KalmanFilter(2, mode, teach)
        f.filter(x[:400])
        walked = copy.deepcopy(f)
        ahead = f.forecast(24)
        assert_same_bits(ahead, walked.predict(24))
        assert_same_bits(f.forecast(24), ahead)
        rest = f.filter(x[400:])
        assert_same_bits(rest.posteriori, zembrol.kalman(x, order=2, mode=mode, teach=teach).posteriori[400:])


def test_forecast_intervals_cover_as_they_say_on_random_walks():
    rng = np.random.default_rng(12)
    horizon, series, length = 12, 300, 1500
    covered = np.zeros(horizon)
    for _ in range(series):
        x = 10 + np.cumsum(rng.normal(0, 0.1, length + horizon)) + rng.normal(0, 0.5, length + horizon)
        k = zembrol.kalman(x[:length], order=1, teach=40, forecast=horizon, level=0.9)
        truth = x[length:]
        covered += (truth >= k.forecast_lower[:, 0]) & (truth <= k.forecast_upper[:, 0])
    share = covered / series
    assert ((share >= 0.85) & (share <= 0.95)).all(), share


def test_forecast_intervals_through_every_entry_point():
    x = np.cumsum(np.random.default_rng(7).standard_normal(800))
    k = zembrol.kalman(x, order=1, teach=20, forecast=5, level=0.8)
    assert k.forecast.shape == k.forecast_lower.shape == k.forecast_upper.shape == (5, 2)
    assert (k.forecast_lower[:, 0] < k.forecast[:, 0]).all() and (k.forecast[:, 0] < k.forecast_upper[:, 0]).all()
    # The interval widens with the horizon on a random walk.
    assert (np.diff(k.forecast_upper[:, 0] - k.forecast_lower[:, 0]) > 0).all()
    f = zembrol.KalmanFilter(1, teach=20, horizon=5)
    f.filter(x)
    mean, lower, upper = f.forecast(5, level=0.8)
    assert_same_bits(mean, k.forecast)
    assert_same_bits(lower, k.forecast_lower)
    assert_same_bits(upper, k.forecast_upper)
    table = cli(x, "--order", "1", "--teach", "20", "--predict", "5", "--level", "0.8")
    assert list(table.columns) == ["sample", "post0", "post1", "prio0", "prio1", "lower0", "lower1", "upper0",
                                   "upper1"]
    assert table[["lower0", "upper0"]].iloc[:800].isna().all().all()
    assert_same_bits(table[["lower0", "lower1"]].to_numpy()[800:], k.forecast_lower)
    assert_same_bits(table[["upper0", "upper1"]].to_numpy()[800:], k.forecast_upper)
    assert zembrol.kalman(x, forecast=3).forecast_lower is None


@pytest.mark.parametrize("mode,teach", [("recursive", 0), ("recursive", 50), ("window", 30)])
@pytest.mark.parametrize("taken", [0, 2, 40, 600])
def test_copies_and_pickles_continue_bit_for_bit(mode, teach, taken):
    x = np.cumsum(np.random.default_rng(taken).standard_normal(taken + 1000))
    x[taken + 100:taken + 110] = np.nan
    f = zembrol.KalmanFilter(2, mode, teach, missing="predict", dt=0.25, horizon=6)
    f.filter(x[:taken])
    copies = [copy.copy(f), copy.deepcopy(f), pickle.loads(pickle.dumps(f))]
    expected = [f.update(v) for v in x[taken:]]
    for c in copies:
        assert c.settings == f.settings
        got = [c.update(v) for v in x[taken:]]
        assert_same_bits(np.array(got), np.array(expected))
        for a, b in zip(c.forecast(6, level=0.9), f.forecast(6, level=0.9)):
            assert_same_bits(a, b)


def test_dt_gives_derivatives_per_unit_of_time():
    x = np.cumsum(np.random.default_rng(8).standard_normal(1000))
    per_sample = zembrol.kalman(x, order=3, teach=10, forecast=4)
    dt = 1 / 360
    timed = zembrol.kalman(x, order=3, teach=10, forecast=4, dt=dt)
    divisor = dt ** np.arange(4)
    for a, b in ((timed.posteriori, per_sample.posteriori), (timed.priori, per_sample.priori),
                 (timed.forecast, per_sample.forecast)):
        assert_same_bits(a, b / divisor)
    f = zembrol.KalmanFilter(3, teach=10, dt=dt)
    assert_same_bits(f.filter(x).posteriori, timed.posteriori)
    assert_same_bits(f.predict(2), per_sample.forecast[:2] / divisor)
    table = cli(x, "--order", "3", "--teach", "10", "--dt", repr(dt))
    assert_same_bits(table[[f"post{j}" for j in range(4)]].to_numpy(), timed.posteriori)


def test_a_pandas_series_gives_its_step_and_keeps_its_index():
    x = pd.Series(line(100), index=pd.date_range("2024-01-01", periods=100, freq="10s"))
    k = zembrol.kalman(x, order=1)
    assert k.dt == 10.0 and k.settings["dt"] == 10.0
    np.testing.assert_allclose(k.posteriori[5:, 1], 0.05)  # 0.5 per sample, per second
    frame = k.to_pandas()
    assert frame.index.equals(x.index)
    assert_same_bits(frame["post0"].to_numpy(), k.posteriori[:, 0])
    assert zembrol.kalman(x, order=1, dt=1.0).dt == 1.0  # a dt given wins
    monthly = pd.Series(line(30), index=pd.date_range("2024-01-01", periods=30, freq="MS"))
    assert zembrol.kalman(monthly).dt == 1.0  # months differ in length: per sample


@pytest.mark.parametrize("call,message", [
    (lambda: zembrol.kalman([1.0], dt=0), "dt must be a finite number above 0"),
    (lambda: zembrol.kalman([1.0], dt=-1), "dt must be a finite number above 0"),
    (lambda: zembrol.kalman([1.0], dt=float("nan")), "dt must be a finite number above 0"),
    (lambda: zembrol.KalmanFilter(dt=float("inf")), "dt must be a finite number above 0"),
    (lambda: zembrol.kalman_many([[1.0]], dt=0), "dt must be a finite number above 0"),
    (lambda: zembrol.kalman([1.0], forecast=2, level=1.0), r"level must lie strictly between 0 and 1; got 1.0"),
    (lambda: zembrol.kalman([1.0], forecast=2, level=0), "level must lie strictly between 0 and 1"),
    (lambda: zembrol.kalman([1.0], forecast=2, level=True), "level must lie strictly between 0 and 1"),
    (lambda: zembrol.kalman([1.0], level=0.9), "level needs forecast=K"),
    (lambda: zembrol.kalman([1.0], forecast=10001, level=0.9), "forecast must be an integer from 1 to 10000"),
    (lambda: zembrol.KalmanFilter(horizon=10001), "horizon must be an integer from 0 to 10000"),
    (lambda: zembrol.KalmanFilter().forecast(3, level=0.9), r"keeps them for 0 \(make it with horizon=3\)"),
    (lambda: zembrol.KalmanFilter(horizon=2).forecast(3, level=0.9), "keeps them for 2"),
    (lambda: zembrol.kalman([1.0], missing="skip"), "missing must be one of 'propagate', 'predict', 'raise'"),
    (lambda: zembrol.KalmanFilter(missing=None), "missing must be one of"),
    (lambda: zembrol.kalman_many([[1.0]], missing="drop"), "missing must be one of"),
])
def test_bad_tracking_arguments_are_refused_clearly(call, message):
    with pytest.raises(ValueError, match=message):
        call()


@pytest.mark.parametrize("args,message", [
    (["--dt", "0"], '--dt: expected a number above 0, found "0"'),
    (["--dt", "-2"], "expected a number above 0"),
    (["--level", "1", "--predict", "3"], "expected a number between 0 and 1 (both excluded)"),
    (["--level", "0.9"], "--level needs --predict K"),
    (["--level", "0.9", "--predict", "10001"], "--level gives intervals up to 10000 steps, not 10001"),
    (["--missing", "skip"], "expected propagate, predict or raise"),
])
def test_bad_tracking_options_are_refused_clearly(args, message):
    out = cli_fails([1.0, 2.0], *args)
    assert out.returncode == 2
    assert message in out.stderr


def test_columns_mark_missing_cells():
    text = "a,b\n1,10\n2,\n3,12\n,13\n5,14\n"
    out = subprocess.run([need(CLI, "zembrol"), "kalman", "--columns", "--order", "0", "--missing", "predict"],
                         input=text, capture_output=True, text=True, check=True).stdout
    table = pd.read_csv(io.StringIO(out), float_precision="round_trip")
    assert list(table.columns) == ["a.post0", "a.prio0", "a.missing", "b.post0", "b.prio0", "b.missing"]
    assert table["a.missing"].tolist() == [0, 0, 0, 1, 0]
    assert table["b.missing"].tolist() == [0, 1, 0, 0, 0]
    assert table["b.post0"].tolist() == [10, 10, 12, 13, 14]  # the gap takes the level before it
    today = subprocess.run([need(CLI, "zembrol"), "kalman", "--columns", "--order", "0"], input=text,
                           capture_output=True, text=True, check=True).stdout
    assert "missing" not in today.splitlines()[0]
