"""Real recordings: the sample rate, the table of periods, missing values, trend, clipping and pandas,
on the data sets Debian ships (statsmodels) and scipy's ECG, with the calls of before unchanged."""

import warnings

import numpy as np
import pytest

import zembrol
from conftest import assert_same_bits

sm = pytest.importorskip("statsmodels.api")
pd = pytest.importorskip("pandas")

FIELDS = ("input", "output", "input_spectrum", "output_spectrum", "histogram", "harmonics")


def _same(a, b):
    for field in FIELDS:
        assert_same_bits(getattr(a, field), getattr(b, field), field)
    assert a.noise_threshold == b.noise_threshold or (np.isnan(a.noise_threshold) and np.isnan(b.noise_threshold))


def _quiet(**kwargs):
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", zembrol.ClippingWarning)
        return zembrol.lowpass(**kwargs)


def _co2():
    return sm.datasets.co2.load_pandas().data["co2"]


def _cycles(result):
    """The peaks that are cycles, not artefacts."""
    return [p for p in result.peaks if not p.artefact]


# ---- today's calls -------------------------------------------------------------------------------

WAVE = np.sin(2 * np.pi * np.arange(700) / 23.0) + 0.3 * np.random.default_rng(3).standard_normal(700)


@pytest.mark.parametrize("extra", [
    {"fs": 1.0}, {"fs": 48000.0}, {"nan_policy": "propagate"}, {"nan_policy": "interpolate"},
    {"nan_policy": "raise"}, {"detrend": "mean"}, {"nan_policy": "INTERPOLATE", "fs": 3}])
def test_options_at_rest_change_no_bit(extra):
    _same(zembrol.lowpass(WAVE, **extra), zembrol.lowpass(WAVE))


def test_filter_object_and_list_results_match_lowpass():
    assert zembrol.LowPassFilter(mode="lowpass", cutoff=0.1).fs == 1.0
    f = zembrol.LowPassFilter(mode="lowpass", bandwidth=0.2, fs=10.0)
    r = f.run(WAVE)
    _same(r, zembrol.lowpass(WAVE, mode="lowpass", bandwidth=0.2))
    assert r.fs == 10.0 and f.fs == 10.0
    assert f.settings == zembrol.LowPassFilter(mode="lowpass", bandwidth=0.2).settings
    many = zembrol.lowpass_many([WAVE, WAVE[:100]], workers=2)
    _same(many[0], zembrol.lowpass(WAVE))
    assert many[1].clipped.shape == (100,)


@pytest.mark.parametrize("fs,cutoff", [(1.0, 0.05), (12.0, 1.5), (1 / 604800, 1 / (26 * 604800)), (2.0, 1.0),
                                       (5.0, 0.0)])
def test_cutoff_is_bandwidth_times_half_the_rate(fs, cutoff):
    a = zembrol.lowpass(WAVE, mode="lowpass", fs=fs, cutoff=cutoff)
    b = zembrol.lowpass(WAVE, mode="lowpass", bandwidth=cutoff / (fs / 2))
    _same(a, b)
    assert a.settings["bandwidth"] == pytest.approx(2 * cutoff / fs, rel=1e-15)


BAD = [
    (dict(cutoff=0.1, bandwidth=0.2), "not both"),
    (dict(fs=0), "fs must be a positive number"),
    (dict(fs=-2.0), "fs must be a positive number"),
    (dict(fs=float("nan")), "fs must be a positive number"),
    (dict(fs=float("inf")), "fs must be a positive number"),
    (dict(fs="1 Hz"), "fs must be a positive number"),
    (dict(fs=True), "fs must be a positive number"),
    (dict(cutoff=0.6), r"cutoff must be a number from 0 to fs/2 = 0\.5"),
    (dict(fs=10, cutoff=-1), "cutoff must be a number from 0 to fs/2 = 5"),
    (dict(cutoff="low"), "cutoff must be a number"),
    (dict(nan_policy="drop"), "nan_policy must be one of 'propagate', 'raise', 'interpolate'"),
    (dict(nan_policy=None), "nan_policy must be one of"),
    (dict(detrend="quadratic"), "detrend must be one of 'mean', 'linear'"),
    (dict(detrend=False), "detrend must be one of"),
]


@pytest.mark.parametrize("kwargs,message", BAD)
def test_bad_arguments_are_refused_by_name(kwargs, message):
    with pytest.raises(ValueError, match=message):
        zembrol.lowpass(WAVE, **kwargs)
    with pytest.raises(ValueError, match=message):
        zembrol.LowPassFilter(**kwargs)


# ---- sample rate and the table of periods ---------------------------------------------------------

def test_frequencies_and_times_follow_fs():
    x = np.sin(2 * np.pi * np.arange(240) / 12.0)
    r = zembrol.lowpass(x, fs=4.0)
    assert r.frequencies.shape == (r.spectrum_count // 2 + 1,)
    assert r.frequencies[0] == 0.0 and r.frequencies[-1] == 2.0
    first = r.peaks[0]
    assert first.period == r.harmonics[0]
    assert first.period_time == first.period / 4.0
    assert first.frequency == pytest.approx(4.0 / first.period)
    # The grid is 0.8 % off; the refined period within 0.1 % of 12.
    assert abs(first.period - 12) > 0.007 * 12
    assert first.refined_period == pytest.approx(12.0, rel=1e-3)
    assert first.amplitude == pytest.approx(1.0, rel=0.02)
    assert first.sidelobe_of is None and not first.longer_than_record
    assert [p.sidelobe_of for p in r.peaks[1:]] == [0] * (len(r.peaks) - 1)
    assert isinstance(r.peaks, tuple) and isinstance(first, zembrol.Peak)
    table = repr(r.peaks)
    assert "false_alarm" in table and "side lobe of 0" in table and len(table.splitlines()) == len(r.peaks) + 1
    with pytest.raises(AttributeError):
        first.period = 3.0  # frozen


def test_a_datetime_index_of_fixed_step_gives_the_rate():
    co2 = _co2()
    r = _quiet(x=co2, nan_policy="interpolate")
    assert r.fs == pytest.approx(1 / (7 * 86400))
    assert r.index is co2.index
    frame = r.to_pandas()
    assert list(frame.columns) == ["input", "output", "clipped", "missing"]
    assert frame.index.equals(co2.index)
    assert int(frame["missing"].sum()) == 59
    assert _quiet(x=co2, nan_policy="interpolate", fs=2.0).fs == 2.0
    monthly = pd.Series(WAVE[:120], index=pd.date_range("2000-01-01", periods=120, freq="MS"))
    assert zembrol.lowpass(monthly).fs == 1.0  # months are not of one length


def test_a_dataframe_runs_each_column():
    frame = pd.DataFrame({"a": WAVE[:300], "b": WAVE[300:600] * 2})
    results = zembrol.lowpass(frame, mode="lowpass", bandwidth=0.3)
    assert list(results) == ["a", "b"]
    _same(results["b"], zembrol.lowpass(WAVE[300:600] * 2, mode="lowpass", bandwidth=0.3))
    series = pd.Series(WAVE[:50], index=np.arange(100, 150))
    assert zembrol.lowpass(series).index.equals(series.index)


# ---- missing values -------------------------------------------------------------------------------

def test_missing_values_by_policy():
    x = WAVE[:200].copy()
    x[[0, 57, 58, 199]] = np.nan
    with pytest.raises(ValueError, match=r"x has 4 missing values \(NaN\), the first at index 0"):
        zembrol.lowpass(x, nan_policy="raise")
    r = zembrol.lowpass(x, nan_policy="interpolate")
    assert np.flatnonzero(r.missing).tolist() == [0, 57, 58, 199]
    assert np.isfinite(r.output).all()
    assert r.input[57] == pytest.approx(x[56] + (x[59] - x[56]) / 3) or r.clipped[57]
    plain = zembrol.lowpass(x)
    assert np.isnan(plain.output).all() and not plain.missing.any()


def test_masked_values_are_missing_never_data():
    x = np.ma.masked_array(WAVE[:200].copy(), mask=np.zeros(200, dtype=bool))
    x.data[[10, 11]] = 1e6  # what lies under the mask must not count
    x.mask[[10, 11]] = True
    with pytest.raises(ValueError, match="2 missing values"):
        zembrol.lowpass(x, nan_policy="raise")
    filled = zembrol.lowpass(x, nan_policy="interpolate")
    nan = WAVE[:200].copy()
    nan[[10, 11]] = np.nan
    _same(filled, zembrol.lowpass(nan, nan_policy="interpolate"))
    assert np.isnan(zembrol.lowpass(x).output).all()


# ---- trend and clipping -------------------------------------------------------------------------

def test_linear_detrend_puts_the_line_back():
    t = np.arange(500)
    x = 300 + 0.05 * t + np.sin(2 * np.pi * t / 50)
    r = zembrol.lowpass(x, mode="lowpass", bandwidth=0.2, detrend="linear")
    intercept, slope = r.trend
    assert slope == pytest.approx(0.05, rel=0.01)
    assert np.max(np.abs(r.output - x)) < 0.15  # the mean alone bends the ends by the trend's size
    assert np.max(np.abs(zembrol.lowpass(x, mode="lowpass", bandwidth=0.2).output[:5] - x[:5])) > 3


def test_heavy_clipping_warns_once_and_names_the_share():
    from scipy.misc import electrocardiogram

    with warnings.catch_warnings():
        warnings.simplefilter("ignore", DeprecationWarning)
        ecg = electrocardiogram()[:20000]
    with pytest.warns(zembrol.ClippingWarning, match=r"changed \d+\.\d% of the samples.*overshoot=False") as w:
        r = zembrol.lowpass(ecg)
    assert len(w) == 1
    assert r.clipped_count == int(r.clipped.sum()) > 0.05 * ecg.size
    assert f"clipped_count={r.clipped_count}" in repr(r)
    assert issubclass(zembrol.ClippingWarning, UserWarning)
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        kept = zembrol.lowpass(ecg, overshoot=False)
    assert kept.clipped_count == 0
    assert np.allclose(kept.input, ecg, rtol=0, atol=1e-12)


# ---- the recordings -------------------------------------------------------------------------------

def test_co2_linear_and_interpolated_keeps_its_ends_and_its_annual_cycle():
    from scipy import signal

    co2 = _co2()
    week = 7 * 86400
    r = _quiet(x=co2, mode="lowpass", cutoff=1 / (26 * week), nan_policy="interpolate", detrend="linear")
    # Reference: 4th-order Butterworth at the same cut-off, run forward and back (scipy's filtfilt,
    # zero phase, odd extension at the ends) over the same filled series.
    filled = co2.interpolate(limit_direction="both").to_numpy()
    b, a = signal.butter(4, 2 / 26)
    reference = signal.filtfilt(b, a, filled)
    assert r.settings["bandwidth"] == pytest.approx(2 / 26)
    # Within 1 ppm on average over the first and last half-year, 2.2 ppm at the first and last week
    # (where the reference's odd extension ties it to the first and last value).
    for end in (slice(0, 26), slice(-26, None)):
        assert np.mean(np.abs(r.output[end] - reference[end])) < 1.0
        assert np.max(np.abs(r.output[end] - reference[end])) < 2.2
    plain = _quiet(x=co2, mode="lowpass", cutoff=1 / (26 * week), nan_policy="interpolate")
    assert max(abs(plain.output[0] - reference[0]), abs(plain.output[-1] - reference[-1])) > 5
    annual = [p for p in r.peaks[:2] if abs(p.refined_period - 52.18) < 0.5]
    assert annual and annual[0].false_alarm < 1e-6
    assert annual[0].period_time / 86400 == pytest.approx(annual[0].period * 7)


def test_sunspots_cycle_of_eleven_years():
    years = sm.datasets.sunspots.load_pandas().data["SUNACTIVITY"].to_numpy()
    r = _quiet(x=years, mode="none", overshoot=False)
    first = _cycles(r)[0]
    assert first.refined_period == pytest.approx(11, abs=0.6)
    assert first.false_alarm < 1e-3
    assert r.peaks.index(first) <= 1


def test_el_nino_cycle_of_twelve_months():
    table = sm.datasets.elnino.load_pandas().data
    months = table.drop(columns="YEAR").to_numpy().ravel()
    r = _quiet(x=months, mode="none")
    assert r.peaks[0].refined_period == pytest.approx(12, rel=0.01)
    assert r.peaks[0].false_alarm < 1e-6


def test_nile_peaks_with_a_small_false_alarm_are_longer_than_the_record():
    volume = sm.datasets.nile.load_pandas().data["volume"].to_numpy()
    r = _quiet(x=volume, mode="none")
    significant = [p for p in r.peaks if p.false_alarm < 0.01]
    assert significant
    assert all(p.longer_than_record for p in significant)


# ---- pictures of NaN ------------------------------------------------------------------------------

def test_plots_of_nan_draw_gaps_and_say_what_is_missing(capsys):
    matplotlib = pytest.importorskip("matplotlib")
    matplotlib.use("Agg")
    import matplotlib.pyplot as plt

    x = WAVE[:128].copy()
    x[40] = np.nan
    axes = zembrol.lowpass(x).plot()
    said = capsys.readouterr().err
    assert "nothing to show" in said
    assert any("nothing to show" in t.get_text() for a in axes for t in a.texts)
    plt.close("all")
    filled = zembrol.lowpass(x, nan_policy="interpolate")
    axes = filled.plot()
    assert "nothing to show" not in capsys.readouterr().err
    assert any("filled missing value (1)" in t.get_text() for t in axes[0].get_legend().get_texts())
    plt.close("all")
    allnan = zembrol.lowpass(np.full(16, np.nan))
    allnan.plot()
    assert "no sample is a finite number" in capsys.readouterr().err
    plt.close("all")
