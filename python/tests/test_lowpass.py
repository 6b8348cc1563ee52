"""zembrol.lowpass, LowPassFilter and lowpass_many against the command line and the C++ component."""

import itertools
import pickle
import weakref

import numpy as np
import pytest

import zembrol
from conftest import assert_same_bits, cli_lowpass_json, null_to_nan, readers_lowpass

DEFAULTS = dict(mode="noise", bandwidth=0.1, resolution=2, overshoot=True, suppression="medium",
                noise_degree="medium")


def _series():
    rng = np.random.default_rng(7)
    t = np.arange(1000)
    wave = 2 * np.sin(2 * np.pi * t / 128) + np.sin(2 * np.pi * t / 32 + 0.5) + 0.5 * rng.standard_normal(t.size)
    wave[[100, 400, 401, 777]] += [6, -6, 5, 8]
    step = np.where(t < 300, 0.0, 2.5)[:300] + rng.standard_normal(300) * 0.1
    with_nan = wave[:64].copy()
    with_nan[10] = np.nan
    with_inf = wave[:50].copy()
    with_inf[[5, 20]] = [np.inf, -np.inf]
    return {
        "empty": np.array([]),
        "one": np.array([2.5]),
        "two": np.array([1.0, -1.0]),
        "constant": np.full(17, 3.0),
        "wave": wave,
        "step": step,
        "short": np.array([0, 0.717356, 0.999574, 0.675463, -0.0583741, -0.756802, -0.996165, 5.149982,
                           0.116549, 0.793668, 0.989358, 0.584917, -0.174327, -0.827826, -0.979178, -0.536573]),
        "nan": with_nan,
        "inf": with_inf,
        "tiny": wave[:37] * 1e-300,
    }


SERIES = _series()

# Every mode and degree once, bandwidth at and between its ends, padding 1..4, clipping on and off.
SETTINGS = [
    {},
    {"mode": "none"},
    {"mode": "lowpass", "bandwidth": 0.0},
    {"mode": "lowpass", "bandwidth": 0.3, "resolution": 1},
    {"mode": "lowpass", "bandwidth": 1.0, "overshoot": False},
    {"noise_degree": "small", "suppression": "large", "resolution": 3},
    {"noise_degree": "large", "suppression": "small", "resolution": 4},
    {"overshoot": False, "resolution": 1},
]

CASES = [(name, s) for name in SERIES for s in SETTINGS]


def _check_fields(result, expected, what):
    for field in ("input", "output", "input_spectrum", "output_spectrum", "harmonics"):
        assert_same_bits(getattr(result, field), expected[field], f"{what}: {field}")
    np.testing.assert_array_equal(result.histogram, expected["histogram"])
    assert result.histogram.dtype.kind == "i"
    assert_same_bits([result.noise_threshold], expected["noise_threshold"], f"{what}: noise_threshold")
    assert result.spectrum_count == expected["spectrum_count"][0]
    assert result.sample_count == expected["sample_count"][0]


@pytest.mark.parametrize("name,overrides", CASES, ids=[f"{n}-{i}" for n, s in CASES for i in [SETTINGS.index(s)]])
def test_every_field_equals_the_component_read_item_by_item(tmp_path, name, overrides):
    settings = {**DEFAULTS, **overrides}
    x = SERIES[name]
    result = zembrol.lowpass(x, **settings)
    _check_fields(result, readers_lowpass(tmp_path, x, settings), f"{name} {overrides}")
    assert result.settings == settings


@pytest.mark.parametrize("name,overrides", [c for c in CASES if c[0] != "empty"],
                         ids=[f"{n}-{SETTINGS.index(s)}" for n, s in CASES if n != "empty"])
def test_every_field_equals_the_command_line_json(tmp_path, name, overrides):
    settings = {**DEFAULTS, **overrides}
    x = SERIES[name]
    result = zembrol.lowpass(x, **settings)
    js = cli_lowpass_json(tmp_path, x, settings)
    for field in ("input", "output", "input_spectrum", "output_spectrum", "harmonics"):
        expected = null_to_nan(js[field])
        actual = getattr(result, field).copy()
        actual[~np.isfinite(actual)] = np.nan  # JSON writes every non-finite number as null
        assert_same_bits(actual, expected, field)
    assert result.histogram.tolist() == js["histogram"]
    assert result.noise_threshold == js["noise_threshold"] or (js["noise_threshold"] is None)
    assert (result.sample_count, result.spectrum_count) == (js["sample_count"], js["spectrum_count"])
    assert len(result.histogram) == js["histogram_count"] and len(result.harmonics) == js["host_harmonic_count"]


def _same_result(a, b):
    for field in ("input", "output", "input_spectrum", "output_spectrum", "harmonics"):
        assert_same_bits(getattr(a, field), getattr(b, field), field)
    np.testing.assert_array_equal(a.histogram, b.histogram)
    assert_same_bits([a.noise_threshold], [b.noise_threshold], "noise_threshold")
    assert (a.spectrum_count, a.sample_count, a.settings) == (b.spectrum_count, b.sample_count, b.settings)


def test_a_run_does_not_depend_on_the_runs_before_it():
    # The filter kept per thread must not hand on the histogram or harmonics of an earlier run.
    fresh = [zembrol.lowpass(SERIES[n], mode=m) for n in ("empty", "wave", "one") for m in ("noise", "lowpass")]
    zembrol.lowpass(SERIES["wave"], mode="noise")
    again = [zembrol.lowpass(SERIES[n], mode=m) for n in ("empty", "wave", "one") for m in ("noise", "lowpass")]
    for a, b in zip(fresh, again):
        _same_result(a, b)
    empty = zembrol.lowpass([])
    assert empty.harmonics.size == 0 and empty.histogram.size == 0 and empty.noise_threshold == 0


def test_long_series_on_a_reused_filter(tmp_path):
    # A long series is loaded on the pool into the array the run before left, when that holds
    # enough: shorter than the last run, as long, and longer than its array (loaded as the
    # component loads it), against the component read item by item and a filter of its own.
    rng = np.random.default_rng(11)
    x = np.cumsum(rng.standard_normal(70_000))
    x[[5, 40_000, 69_999]] += [40, -55, 30]
    f = zembrol.LowPassFilter()
    for n in (40_000, 40_000, 33_000, 70_000, 40_000):
        result = f.run(x[:n])
        _same_result(result, zembrol.LowPassFilter().run(x[:n]))
    _check_fields(result, readers_lowpass(tmp_path, x[:40_000], DEFAULTS), "40,000 samples")


@pytest.mark.parametrize("axis", [-1, 1, 0])
def test_2d_input_runs_each_series_along_axis(axis):
    rows = np.stack([SERIES["wave"][:200], SERIES["wave"][200:400] * 3, SERIES["step"][:200]])
    x = rows if axis in (-1, 1) else rows.T
    results = zembrol.lowpass(x, axis=axis, mode="lowpass", bandwidth=0.2)
    assert isinstance(results, list) and len(results) == 3
    for row, result in zip(rows, results):
        _same_result(result, zembrol.lowpass(row, mode="lowpass", bandwidth=0.2))


def test_lowpass_many_equals_one_by_one_calls():
    rng = np.random.default_rng(3)
    series = [rng.standard_normal(n) for n in (0, 1, 5, 1000, 37, 4096, 3)] + list(SERIES.values())
    for settings in ({}, {"mode": "lowpass", "bandwidth": 0.25}, {"mode": "none", "resolution": 3}):
        for workers in (1, 3, None):
            batch = zembrol.lowpass_many(series, workers=workers, **settings)
            assert len(batch) == len(series)
            for s, result in zip(series, batch):
                _same_result(result, zembrol.lowpass(s, **settings))
    assert zembrol.lowpass_many([]) == []


def test_lowpass_many_arrays_are_independent_and_outlive_their_results():
    # Each array of a batch result owns its memory, made on a worker thread.
    series = [SERIES["wave"], SERIES["step"], SERIES["wave"][:100]]
    kept = [(r.output, r.histogram) for r in zembrol.lowpass_many(series * 20, workers=4)]
    zembrol.lowpass_many(series * 20, workers=4)  # memory freed by the dropped results is used again
    expected = [zembrol.lowpass(s) for s in series]
    for i, (output, histogram) in enumerate(kept):
        assert_same_bits(output, expected[i % 3].output, "output")
        assert_same_bits(histogram, expected[i % 3].histogram, "histogram")
        assert not any(np.shares_memory(output, other) for other, _ in kept[:i])
    kept[0][0][:] = 0.0
    assert_same_bits(kept[3][0], expected[0].output, "another result's output")
    copy = pickle.loads(pickle.dumps(zembrol.lowpass_many(series[:1])[0]))
    _same_result(copy, expected[0])


def test_lowpass_many_never_writes_the_arrays_of_an_earlier_batch():
    # Every batch's long arrays are new: those of a dropped result die with it, and a kept result,
    # a kept array and a view of one are never written. Spectra of another length (another
    # resolution) are fresh arrays too.
    long_fields = ("input", "output", "input_spectrum", "output_spectrum")
    rng = np.random.default_rng(5)
    series = [rng.standard_normal(n) for n in (1000, 1000, 300, 4096, 0, 1, 2)] * 4
    other = [s[::-1] * 2 for s in series]
    first = zembrol.lowpass_many(series, workers=3)
    dropped = [weakref.ref(getattr(r, f)) for r in first[3:] for f in long_fields]
    kept, output, view = first[0], first[1].output, first[2].input_spectrum[3:40]
    copies = [getattr(kept, f).copy() for f in long_fields] + [output.copy(), view.copy()]
    del first
    assert all(d() is None for d in dropped), "an array of a dropped result is still alive"
    second = zembrol.lowpass_many(other, workers=3)
    arrays = [getattr(r, f) for r in second for f in long_fields]
    for s, result in zip(other, second):
        _same_result(result, zembrol.lowpass(s))
    for held, values in zip([getattr(kept, f) for f in long_fields] + [output, view], copies):
        assert_same_bits(held, values, "an array still referred to")
        assert not any(np.shares_memory(held, a) for a in arrays)
    del second, arrays
    third = zembrol.lowpass_many(series, workers=3, resolution=3)
    for s, result in zip(series, third):
        _same_result(result, zembrol.lowpass(s, resolution=3))
    assert_same_bits(view, copies[-1], "a view of a dropped result")


def test_lowpass_many_keeps_no_arrays_on_any_number_of_workers():
    # A Dask worker runs its partitions on one worker each: what it drops must really go.
    long_fields = ("input", "output", "input_spectrum", "output_spectrum")
    series = [np.random.default_rng(6).standard_normal(1000) for _ in range(4)]

    def refs(results):
        return [weakref.ref(getattr(r, f)) for r in results for f in long_fields]

    alone = refs(zembrol.lowpass_many(series, workers=1))
    assert all(r() is None for r in alone), "a one-worker batch kept its arrays"
    shared = refs(zembrol.lowpass_many(series, workers=3))
    assert all(r() is None for r in shared), "a batch on several workers kept its arrays"


def test_lowpassfilter_runs_as_the_function_and_keeps_its_settings(tmp_path):
    f = zembrol.LowPassFilter(mode="lowpass", bandwidth=0.05)
    assert (f.mode, f.bandwidth, f.resolution, f.overshoot, f.suppression, f.noise_degree) == (
        "lowpass", 0.05, 2, True, "medium", "medium")
    f.bandwidth = 0.3
    f.mode = "NOISE"  # names are read without regard to case, and kept in lower case
    assert f.mode == "noise"
    for name in ("wave", "empty", "short", "wave"):
        _same_result(f.run(SERIES[name]), zembrol.lowpass(SERIES[name], **f.settings))
    assert "LowPassFilter(mode='noise'" in repr(f)
    clone = pickle.loads(pickle.dumps(f))
    assert clone.settings == f.settings
    _same_result(clone.run(SERIES["step"]), f.run(SERIES["step"]))


def test_from_form_reads_the_stored_settings(tmp_path):
    form = tmp_path / "settings.zfm"
    form.write_text("""object DataModule1: TDataModule
  object LowPassFilter1: TLowPassFilter
    Mode = mdLowPassFilter
    BandWidth = 1.5
    FrequencyResolution = 3
    SuppressionDegree = edLarge
    SubstractionNoiseDegree = edSmall
    Overshoot = False
  end
  object KalmanFiltering1: TKalmanFiltering
    FilterExponent = 4
    Mode = mdMovingaverage
    SizeTeachingSequence = 7
  end
  object KalmanFiltering2: TKalmanFiltering
    FilterExponent = 1
  end
end
""")
    f = zembrol.LowPassFilter.from_form(form)
    # Values go through the setters, as in every form: 1.5 stores 1.
    assert f.settings == dict(mode="lowpass", bandwidth=1.0, resolution=3, overshoot=False, suppression="large",
                              noise_degree="small")
    k = zembrol.KalmanFilter.from_form(str(form), component="KalmanFiltering1")
    assert (k.order, k.mode, k.teach) == (4, "window", 7)
    with pytest.raises(ValueError, match="several TKalmanFiltering"):
        zembrol.KalmanFilter.from_form(form)
    with pytest.raises(ValueError, match="'LowPassFilter1' is a TLowPassFilter, not a TKalmanFiltering"):
        zembrol.KalmanFilter.from_form(form, component="LowPassFilter1")
    with pytest.raises(ValueError, match="no component 'Nope'"):
        zembrol.LowPassFilter.from_form(form, "Nope")
    # Names regardless of case, as the form reader compares them; the messages list the components.
    assert zembrol.KalmanFilter.from_form(form, component="kalmanfiltering1").order == 4
    holds = ("the form holds LowPassFilter1 (TLowPassFilter), KalmanFiltering1 (TKalmanFiltering), "
             "KalmanFiltering2 (TKalmanFiltering)")
    for name in ("", "DataModule1", "datamodule1"):
        with pytest.raises(ValueError) as refused:
            zembrol.LowPassFilter.from_form(form, name)
        assert str(refused.value) == f"{form}: '{name}' names no component (the form itself is not one); {holds}"
    bad = tmp_path / "bad.zfm"
    bad.write_text("object DataModule1: TDataModule\n  object X: TNoSuchClass\n  end\nend\n")
    with pytest.raises(ValueError, match=r"bad\.zfm:2:"):
        zembrol.LowPassFilter.from_form(bad)
    with pytest.raises(FileNotFoundError):
        zembrol.LowPassFilter.from_form(tmp_path / "missing.zfm")


@pytest.mark.parametrize("convert", [
    list,
    lambda a: a.astype(np.float32),
    lambda a: np.round(a * 100).astype(np.int64),
    lambda a: np.round(a * 100).astype(np.int16),
    lambda a: (a > 0),
    lambda a: a[::2],
    lambda a: np.asfortranarray(np.stack([a, a]))[0],
])
def test_any_array_like_of_reals_gives_the_float64_result(convert):
    x = convert(SERIES["wave"])
    _same_result(zembrol.lowpass(x), zembrol.lowpass(np.asarray(x, dtype=np.float64)))


def test_a_pandas_series_is_an_array_like():
    pd = pytest.importorskip("pandas")
    s = pd.Series(SERIES["wave"], index=np.arange(1000) * 2)
    _same_result(zembrol.lowpass(s), zembrol.lowpass(SERIES["wave"]))


def test_results_pickle_and_read_well():
    r = zembrol.lowpass(SERIES["wave"], mode="lowpass", bandwidth=0.2)
    back = pickle.loads(pickle.dumps(r))
    _same_result(back, r)
    assert type(back) is zembrol.LowPassResult
    text = repr(r)
    assert text.startswith("LowPassResult(mode='lowpass', sample_count=1000, spectrum_count=2048")
    k = zembrol.kalman(SERIES["wave"], order=1)
    kb = pickle.loads(pickle.dumps(k))
    assert_same_bits(kb.posteriori, k.posteriori)
    assert kb.settings == k.settings
    assert repr(k).startswith("KalmanResult(order=1, mode='recursive', teach=0, samples=1000")


def test_help_explains_each_setting_with_its_unit_and_default():
    doc = zembrol.lowpass.__doc__
    for text in ('mode : {"none", "lowpass", "noise"}, default "noise"', "bandwidth : float, 0..1, default 0.1",
                 "resolution : int, 1..10, default 2", "overshoot : bool, default True",
                 "noise_degree", "suppression", "half the sampling rate", "axis", "progress"):
        assert text in doc
    for obj in (zembrol.lowpass_many, zembrol.LowPassFilter, zembrol.kalman, zembrol.kalman_many,
                zembrol.KalmanFilter):
        assert "default" in obj.__doc__
    for obj in (zembrol.LowPassFilter.run, zembrol.LowPassFilter.from_form, zembrol.KalmanFilter.update,
                zembrol.KalmanFilter.filter, zembrol.KalmanFilter.predict, zembrol.KalmanFilter.reset,
                zembrol.LowPassResult, zembrol.KalmanResult):
        assert obj.__doc__
    assert zembrol.__version__ == "1.0.0" or zembrol.__version__.count(".") == 2


@pytest.mark.parametrize("run", [zembrol.lowpass, zembrol.LowPassFilter().run])
def test_arrays_given_out_are_never_written_again(run):
    # The arrays of a result are its own: any that is still referred to, by the result or a view or
    # a copy of the reference, is left alone, and those of a dropped result die with it. The
    # spectra are the filter's own arrays, handed over to the result.
    a, b = SERIES["wave"], SERIES["wave"][::-1].copy()
    first = run(a)
    kept = {field: getattr(first, field).copy() for field in ("output", "input_spectrum", "output_spectrum")}
    second = run(b)
    for _ in range(3):
        run(b)
    for field, values in kept.items():
        assert_same_bits(getattr(first, field), values, f"kept result: {field}")
    view = second.input_spectrum[:10]
    spectrum = second.input_spectrum.copy()[:10]
    output = second.output
    del second
    third = run(a)
    assert_same_bits(view, spectrum, "view of a dropped result")
    assert not np.shares_memory(output, third.output)
    del output, view
    gone = [weakref.ref(getattr(third, f)) for f in ("input", "output", "input_spectrum", "output_spectrum")]
    del third
    assert all(r() is None for r in gone), "an array of a dropped result is still alive"
    fourth = run(b)
    _same_result(fourth, zembrol.LowPassFilter().run(b))
    del fourth
    run(a)
    fifth = run(b)
    _same_result(fifth, zembrol.LowPassFilter().run(b))


def test_runs_of_other_lengths_on_one_filter():
    # The filter keeps the arrays of a longer run while a shorter one follows: the shorter result
    # is copied out of them (so that it holds its own elements only), and the runs after it,
    # longer or shorter, neither write it nor read what it left.
    f = zembrol.LowPassFilter()
    long, short = SERIES["wave"], SERIES["step"]
    order = (long, long, short, long, short, short, long)
    results = []
    for i, s in enumerate(order):
        result = f.run(s)
        if i != 0:  # the first result is dropped
            results.append((s, result, result.input_spectrum.copy()))
        del result
    for s, result, spectrum in results:
        _same_result(result, zembrol.LowPassFilter().run(s))
        assert_same_bits(result.input_spectrum, spectrum, "kept spectrum")
    for (_, r1, _), (_, r2, _) in itertools.combinations(results, 2):
        assert not np.shares_memory(r1.input_spectrum, r2.input_spectrum)


@pytest.mark.parametrize("call", ["lowpass", "lowpass_many", "kalman", "kalman_many"])
def test_an_array_given_another_dtype_in_place_is_not_written_again(call):
    # A result's array may be given another dtype or strides in place before it is dropped; the
    # next result must still be float64 with its own values, not doubles written into it.
    rng = np.random.default_rng(11)
    series = [rng.standard_normal(1000) for _ in range(6)]
    run = {
        "lowpass": lambda: [zembrol.lowpass(s) for s in series],
        "lowpass_many": lambda: zembrol.lowpass_many(series, workers=2),
        "kalman": lambda: [zembrol.kalman(s) for s in series],
        "kalman_many": lambda: zembrol.kalman_many(series, workers=2),
    }[call]
    first = run()
    for result in first:
        for name in dir(result):
            a = getattr(result, name, None)
            if isinstance(a, np.ndarray) and a.dtype == np.float64 and a.flags.owndata:
                a.dtype = np.int64
    del first, result, a
    for fresh, again in zip(run(), run()):
        for name in dir(fresh):
            a = getattr(fresh, name, None)
            if isinstance(a, np.ndarray):
                assert a.dtype == getattr(again, name).dtype, name
                assert_same_bits(a, getattr(again, name), name)
