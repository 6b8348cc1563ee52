"""zembrol.lowpass, LowPassFilter and lowpass_many: the spectral filter TLowPassFilter."""

import functools
import math
import os
import threading
import warnings

import numpy as np

from . import _settings as _s
from . import _zembrol
from ._progress import Progress, run_batch
from ._results import LOWPASS_ARRAYS, LOWPASS_FIELDS, PEAKS_FROM, ClippingWarning, LowPassResult, clipping_sentence, clipping_warned

_D = _zembrol.LOWPASS_DEFAULTS
DEFAULTS = {
    "mode": _s.name_of(_s.LOWPASS_MODES, _D["mode"]),
    "bandwidth": _D["bandwidth"],
    "resolution": _D["resolution"],
    "overshoot": _D["overshoot"],
    "suppression": _s.name_of(_s.DEGREES, _D["suppression"]),
    "noise_degree": _s.name_of(_s.DEGREES, _D["noise_degree"]),
}

_SETTINGS_DOC = """\
    mode : {"none", "lowpass", "noise"}, default "noise"
        Which bins of the spectrum are kept. "none": all of them (outlier clipping and nothing
        else); "lowpass": those up to `bandwidth` of half the sampling rate; "noise": those whose
        amplitude is above the noise threshold read off the amplitude histogram (`noise_degree`).
    bandwidth : float, 0..1, default 0.1
        Cut-off of mode "lowpass" as a fraction of the highest frequency (1 = half the sampling
        rate, so 0.1 keeps periods of 20 samples and longer). Unused in the other modes. (None:
        the default, or what `cutoff` gives where it is taken.)
    resolution : int, 1..10, default 2
        Zero padding: the spectrum has 2**(resolution - 1) times the length padded to the next
        power of two. Finer period estimates, at proportional cost.
    overshoot : bool, default True
        Clip outliers before the transform: a jump from the previous sample beyond a threshold
        (median jump plus `suppression`'s multiple of their spread) is cut back to it.
    suppression : {"small", "medium", "large"}, default "medium"
        Strength of the outlier clipping: "large" clips more (multiplier 2, 3, 4 for large,
        medium, small).
    noise_degree : {"small", "medium", "large"}, default "medium"
        How much of the spectrum mode "noise" counts as noise: "large" sets the threshold higher
        and keeps fewer bins.
"""

_FIELDS_DOC = """\
    fields : sequence of str, optional
        The arrays each result is to hold, among "input", "output", "input_spectrum",
        "output_spectrum", "histogram", "harmonics", and "peaks", the table of periods (e.g.
        ``("output",)`` or ``("output", "peaks")``); the others are not made. Default: all of them. The numbers (noise_threshold, spectrum_count, sample_count)
        and the settings are always there.
"""


_REAL_DATA_DOC = """\
    fs : float, optional
        The sample rate, a positive number: `frequencies`, the peaks' `frequency` and `period_time`
        are in its unit. Default 1 (per sample), or the step of a pandas Series' DatetimeIndex of
        fixed step (per second).
    cutoff : float, optional
        The band edge of mode "lowpass" in the unit of `fs`, 0..fs/2: the alternative to
        `bandwidth` (bandwidth = cutoff / (fs / 2)); giving both is an error. Without `fs`, in
        the unit of a pandas DatetimeIndex's rate (per second) for `lowpass`, else per sample.
    nan_policy : {"propagate", "raise", "interpolate"}, default "propagate"
        Missing values (NaN, and the masked values of a numpy masked array). "propagate": they stay
        and make every output NaN; "raise": ValueError naming the first missing index and the
        count; "interpolate": filled linearly across each gap, the ends held at the nearest value
        (`missing` marks the filled samples).
    detrend : {"mean", "linear"}, default "mean"
        "mean": the filter's own removal of the mean. "linear": the least-squares line is
        subtracted before the run and added back to `input` and `output` after it (`trend`), so a
        trending series is not bent at its ends by the zero padding.
"""

NAN_POLICIES = ("propagate", "raise", "interpolate")
DETRENDS = ("mean", "linear")


def _named(setting, value, names):
    if isinstance(value, str) and value.lower() in names:
        return value.lower()
    raise ValueError(f"{setting} must be one of {', '.join(repr(n) for n in names)}; got {value!r}")


def _rate(fs):
    if isinstance(fs, (bool, np.bool_)) or not isinstance(fs, (int, float, np.integer, np.floating)):
        raise ValueError(f"fs must be a positive number; got {fs!r}")
    fs = float(fs)
    if not (math.isfinite(fs) and fs > 0):
        raise ValueError(f"fs must be a positive number; got {fs!r}")
    return fs


class _RealData:
    """The options around a run: the sample rate, missing values, trend, a pandas index."""

    __slots__ = ("fs", "nan_policy", "detrend", "index")

    def __init__(self, fs=1.0, nan_policy="propagate", detrend="mean", index=None):
        self.fs, self.nan_policy, self.detrend, self.index = fs, nan_policy, detrend, index


def _options(fs, cutoff, bandwidth, nan_policy, detrend):
    """(fs or None, the bandwidth to run, nan_policy, detrend), checked."""
    nan_policy = _named("nan_policy", nan_policy, NAN_POLICIES)
    detrend = _named("detrend", detrend, DETRENDS)
    if fs is not None:
        fs = _rate(fs)
    if cutoff is not None:
        if bandwidth is not None:
            raise ValueError("give cutoff or bandwidth, not both (cutoff = bandwidth * fs / 2)")
        if isinstance(cutoff, (bool, np.bool_)) or not isinstance(cutoff, (int, float, np.integer, np.floating)):
            raise ValueError(f"cutoff must be a number from 0 to fs/2; got {cutoff!r}")
        half = (1.0 if fs is None else fs) / 2
        if not 0.0 <= float(cutoff) <= half:
            raise ValueError(f"cutoff must be a number from 0 to fs/2 = {half:.6g}; got {cutoff!r}")
        bandwidth = float(cutoff) / half
    return fs, bandwidth, nan_policy, detrend


def _index_rate(index):
    """The sample rate per second of a DatetimeIndex of fixed step; None for any other index."""
    import pandas as pd

    if not isinstance(index, pd.DatetimeIndex) or len(index) < 2 or index.hasnans:
        return None
    steps = np.diff(index.asi8)
    if steps[0] <= 0 or not np.all(steps == steps[0]):
        return None
    return 1e9 / float(steps[0])


def _pandas_kind(x):
    """"series", "frame" or None, without importing pandas for anything else."""
    module = type(x).__module__
    if not module.startswith("pandas"):
        return None
    import pandas as pd

    if isinstance(x, pd.Series):
        return "series"
    if isinstance(x, pd.DataFrame):
        return "frame"
    return None


def _spectrum_check(resolution, axis=-1):
    """The check of `_s.series` that refuses series too long for a spectrum at `resolution`, by
    their length along `axis` (of a 2-D array), before they are converted."""
    def check(a, name):
        # A 2-D array's axis is checked once the length fits: until then its last axis stands in.
        _zembrol.check_spectrum(a.shape[axis if a.ndim == 2 and -2 <= axis < 2 else -1], resolution, name)
    return check


def _series_of(x, check=None):
    """`x` as _s.series makes it; the masked values of a masked array become NaN."""
    if isinstance(x, np.ma.MaskedArray):
        data = _s.series(np.ma.getdata(x), check=check)
        mask = np.ma.getmaskarray(x)
        if mask.any():
            data = np.array(data, dtype=np.float64)
            data[mask] = np.nan
        return data
    return _s.series(x, check=check)


def _prepared(a, real):
    """The series the run is given, the mask of the filled samples (or None), the line taken out."""
    missing = None
    if real.nan_policy != "propagate":
        count, first = _zembrol.find_missing(a)
        if count:
            if real.nan_policy == "raise":
                raise ValueError(f"x has {count} missing value{'s' if count > 1 else ''} (NaN), the first "
                                 f"at index {first}; nan_policy='interpolate' fills them")
            a, missing, _ = _zembrol.fill_gaps(a)
        else:
            missing = np.zeros(a.shape[0], dtype=bool)
    line = None
    if real.detrend == "linear":
        line = _zembrol.fit_line(a)
        a = _zembrol.add_line(a, line[0], line[1], -1.0)
    return a, missing, line


def _core_mask(fields):
    """The arrays the core is to copy out: those asked for, and the series as the run left it, which
    the clipping marks are read off (dropped afterwards when not asked for)."""
    mask = _s.mask(fields, LOWPASS_ARRAYS) | 1
    if fields is not None and "peaks" in fields:
        mask |= _s.mask(PEAKS_FROM, LOWPASS_ARRAYS)
    return mask


def _finished(result, given, real, missing, line):
    """The result with the masks and options of its run; the trend put back."""
    result.clipped, result.clipped_count = _zembrol.mark_changed(given, result.input)
    if line is not None:
        result.input = _zembrol.add_line(result.input, line[0], line[1], 1.0)
        if result.output is not None:  # not asked for
            result.output = _zembrol.add_line(result.output, line[0], line[1], 1.0)
        result.trend = (float(line[0]), float(line[1]))
    result._missing = missing
    if real is not None:
        result.fs = real.fs
        result.nan_policy = real.nan_policy
        result.detrend = real.detrend
        result.index = real.index
    return result


def _warn_clipping(results, stacklevel=4):
    """One ClippingWarning for the results whose clipping changed more than 5 % of the samples."""
    heavy = [r for r in results if clipping_warned(r.clipped_count, r.sample_count)]
    if not heavy:
        return
    if len(results) == 1:
        message = clipping_sentence(heavy[0].clipped_count, heavy[0].sample_count)
    else:
        worst = max(heavy, key=lambda r: r.clipped_count / r.sample_count)
        message = (f"in {len(heavy)} of {len(results)} series, " +
                   clipping_sentence(worst.clipped_count, worst.sample_count).replace(
                       "outlier clipping changed", "outlier clipping changed up to"))
    warnings.warn(message, ClippingWarning, stacklevel=stacklevel)


def _checked(mode, bandwidth, resolution, overshoot, suppression, noise_degree):
    """The settings checked, by their Python names."""
    return {
        "mode": _s.choice("mode", mode, _s.LOWPASS_MODES),
        "bandwidth": _s.real("bandwidth", bandwidth, _s.MIN_BANDWIDTH, _s.MAX_BANDWIDTH),
        "resolution": _s.integer("resolution", resolution, _s.MIN_RESOLUTION, _s.MAX_RESOLUTION),
        "overshoot": _s.flag("overshoot", overshoot),
        "suppression": _s.choice("suppression", suppression, _s.DEGREES),
        "noise_degree": _s.choice("noise_degree", noise_degree, _s.DEGREES),
    }


def _core_settings(settings):
    return _zembrol.LowPassSettings(
        _s.LOWPASS_MODES[settings["mode"]], settings["bandwidth"], settings["resolution"],
        settings["overshoot"], _s.DEGREES[settings["suppression"]], _s.DEGREES[settings["noise_degree"]])


# The arguments of the last `lowpass` call whose settings were checked, with what the check made. A
# loop calling with the same objects (the defaults, the constants of its code) checks them once:
# right after a long run, the check alone takes tens of microseconds, its code and data having left
# the cache. Only values of the immutable built-in types are remembered, so that the same object
# stands for the same setting.
_last_checked = ((), None, None)
_IMMUTABLE = (str, float, int, bool)


def _checked_once(mode, bandwidth, resolution, overshoot, suppression, noise_degree):
    """`_checked` and `_core_settings` of the arguments."""
    global _last_checked
    args, settings, core = _last_checked
    if (args and args[0] is mode and args[1] is bandwidth and args[2] is resolution and args[3] is overshoot
            and args[4] is suppression and args[5] is noise_degree):
        return settings, core
    args = (mode, bandwidth, resolution, overshoot, suppression, noise_degree)
    settings = _checked(*args)
    core = _core_settings(settings)
    if all(type(a) in _IMMUTABLE for a in args):
        _last_checked = (args, settings, core)
    return settings, core


def _rows(a, axis):
    """The series of a 2-D array along `axis`, each contiguous."""
    axis = _s.integer("axis", axis, -a.ndim, a.ndim - 1)
    return [np.ascontiguousarray(row) for row in np.moveaxis(a, axis, -1)]


def _run(run_one, x, settings, axis, progress, label, core=None, fields=None, real=None):
    kind = _pandas_kind(x)
    if kind == "frame":
        return _run_frame(run_one, x, settings, progress, label, core, fields, real)
    if kind == "series":
        index = x.index
        rate = _index_rate(index)
        real = real or _RealData()
        real = _RealData(real.fs if real.fs is not None else rate or 1.0, real.nan_policy, real.detrend, index)
        x = x.to_numpy(dtype=np.float64, na_value=np.nan)
    elif real is not None and real.fs is None:
        real = _RealData(1.0, real.nan_policy, real.detrend, None)
    a = _series_of(x, _spectrum_check(settings["resolution"], axis if isinstance(axis, int) else -1))
    if core is None:
        core = _core_settings(settings)
    report = Progress(progress, label)
    finished = False

    def one(series, callable_):
        given, missing, line = (series, None, None) if real is None else _prepared(series, real)
        result = LowPassResult._from_core(run_one(given, core, callable_), settings)
        result = _finished(result, given, real, missing, line)
        return result if fields is None else result._keep(fields)

    try:
        if a.ndim == 1:
            _s.integer("axis", axis, -1, 0)
            result = one(a, report.callable)
            results = [result]
        else:
            rows = _rows(a, axis)
            result = results = [one(row, report.part(i, len(rows))) for i, row in enumerate(rows)]
        finished = True
    finally:
        report.close(finished)
    _warn_clipping(results)
    return result


def _run_frame(run_one, frame, settings, progress, label, core, fields, real):
    """Each column of a DataFrame as one series: a dict of results keyed by column name."""
    results = {}
    report = Progress(progress, label)
    finished = False
    base = real or _RealData(None)
    try:
        rate = _index_rate(frame.index)
        fs = base.fs if base.fs is not None else rate or 1.0
        columns = list(frame.columns)
        for i, name in enumerate(columns):
            a = _s.series(frame[name].to_numpy(dtype=np.float64, na_value=np.nan), name=f"column {name!r}",
                          ndim=(1,))
            column = _RealData(fs, base.nan_policy, base.detrend, frame.index)
            given, missing, line = _prepared(a, column)
            result = LowPassResult._from_core(
                run_one(given, core or _core_settings(settings), report.part(i, len(columns))), settings)
            result = _finished(result, given, column, missing, line)
            results[name] = result if fields is None else result._keep(fields)
        finished = True
    finally:
        report.close(finished)
    _warn_clipping(list(results.values()), stacklevel=5)
    return results


def lowpass(x, *, mode=DEFAULTS["mode"], bandwidth=None, resolution=DEFAULTS["resolution"],
            overshoot=DEFAULTS["overshoot"], suppression=DEFAULTS["suppression"],
            noise_degree=DEFAULTS["noise_degree"], fs=None, cutoff=None, nan_policy="propagate", detrend="mean",
            axis=-1, progress=None, fields=None):
    """Clean a finished series in the frequency domain.

    Clips outliers (when `overshoot` is on), removes the mean, transforms the series zero-padded to
    `spectrum_count` points (X[k] = sum_n x[n] exp(-2 pi i k n / N), unscaled), keeps the bins
    chosen by `mode`, lists the periods of the dominant harmonics, transforms back and adds the
    mean again. The results are those of the C++ TLowPassFilter to the last bit.

    Parameters
    ----------
    x : array_like of real numbers, 1-D or 2-D
        The series (a list, any int or float dtype, a numpy masked array, a pandas Series or
        DataFrame). A 2-D `x` holds one series per index of the other axis, samples along `axis`;
        a DataFrame one series per column. NaN is a missing value (`nan_policy`); an infinite
        sample is clipped to a finite one when `overshoot` is on.
@SETTINGS@@REALDATA@    axis : int, default -1
        The axis of a 2-D `x` along which the samples of each series lie.
    progress : callable or True, optional
        Called as ``progress(percent)`` during the run (0 to 99, about 20 times in each of the
        three long stages; for 2-D input, percent of the whole batch). True draws a bar on stderr.
@FIELDS@
    Returns
    -------
    LowPassResult, a list of them for 2-D `x`, or a dict by column name for a DataFrame

    Raises
    ------
    ValueError
        A setting outside its range (named, with the range), both `cutoff` and `bandwidth`, a
        missing value under nan_policy="raise", a field name not among the arrays, or a spectrum
        above 2**30 bins.

    Warns
    -----
    ClippingWarning
        The outlier clipping changed more than 5 % of the samples (`clipped` marks them).
    KeyboardInterrupt
        Ctrl-C during the run; the run is cancelled at its next report point.

    Notes
    -----
    The GIL is released while the filter runs, and other Python threads may run filters at the
    same time. Each thread keeps one filter between calls, so repeated calls on series of one
    length reuse its working arrays (up to 2**20 bins; a larger run gives its memory back when it
    ends, is cancelled or fails). Every result's arrays are new objects of its own, which no later
    call writes: they go when the result goes.
    """
    real = None
    if fs is not None or cutoff is not None or nan_policy != "propagate" or detrend != "mean":
        if cutoff is not None and fs is None and _pandas_kind(x) is not None:
            fs = _index_rate(x.index)  # the cut-off is in the unit of the index's rate
        fs, bandwidth, nan_policy, detrend = _options(fs, cutoff, bandwidth, nan_policy, detrend)
        real = _RealData(fs, nan_policy, detrend)
    if bandwidth is None:
        bandwidth = DEFAULTS["bandwidth"]
    settings, core = _checked_once(mode, bandwidth, resolution, overshoot, suppression, noise_degree)
    fields = _s.fields(fields, LOWPASS_FIELDS)
    mask = _core_mask(fields)
    local = _per_thread
    if getattr(local, "busy", False):  # called from a progress callable of this thread's own run
        run = _zembrol.LowPassEngine().run
        return _run(lambda a, s, p: run(a, s, p, fields=mask), x, settings, axis, progress, "lowpass", core, fields,
                    real)
    engine = getattr(local, "engine", None)
    if engine is None:
        engine = local.engine = _zembrol.LowPassEngine()
    local.busy = True
    try:
        return _run(lambda a, s, p: engine.run(a, s, p, _zembrol.KEPT_SPECTRUM, mask), x, settings, axis,
                    progress, "lowpass", core, fields, real)
    finally:
        local.busy = False


# One filter per thread for `lowpass`, so that repeated calls on series of one length allocate almost
# nothing; Python owns it, so it goes with its thread.
_per_thread = threading.local()


def lowpass_many(series, *, workers=None, mode=DEFAULTS["mode"], bandwidth=DEFAULTS["bandwidth"],
                 resolution=DEFAULTS["resolution"], overshoot=DEFAULTS["overshoot"],
                 suppression=DEFAULTS["suppression"], noise_degree=DEFAULTS["noise_degree"], progress=None,
                 fields=None):
    """Run the spectral filter on many series at once, on a pool of threads.

    Parameters
    ----------
    series : iterable of 1-D array_like
        The series, of any lengths.
    workers : int, optional
        Threads to run on; default: every core this process may use (its CPU mask counts), or
        ZEMBROL_THREADS when that is set, as for the command line's batches.
@SETTINGS@    progress : callable or True, optional
        Called as ``progress(percent)`` with the percent of series done. True draws a bar on stderr.
@FIELDS@
    Returns
    -------
    list of LowPassResult
        In the order of `series`; each equal, to the bit, to ``lowpass(s, **settings)``.

    Notes
    -----
    The GIL is released for the whole batch. Ctrl-C stops every thread at its next report point
    and raises KeyboardInterrupt. Every result's arrays are new objects of its own, which no later
    call writes; the module keeps none of them.
    """
    settings = _checked(mode, bandwidth, resolution, overshoot, suppression, noise_degree)
    fields = _s.fields(fields, LOWPASS_FIELDS)
    threads = _s.workers(workers)
    arrays = _s.batch(series, check=_spectrum_check(settings["resolution"]))
    # The results are made while the workers still run, in the order of `series`.
    given = iter(arrays)

    def make(core_fields):
        # Made in the order of `series`: the clipped samples against the series each run was given.
        result = LowPassResult._from_core(core_fields, settings)
        result.clipped, result.clipped_count = _zembrol.mark_changed(next(given), result.input)
        return result if fields is None else result._keep(fields)

    results = run_batch(progress, "lowpass_many",
                        lambda report: _zembrol.lowpass_many(arrays, _core_settings(settings), threads, report, make,
                                                             _core_mask(fields)))
    _warn_clipping(results, stacklevel=3)
    return results


class LowPassFilter:
    """The spectral filter as an object: settings as attributes, `run` for each series.

    The filter keeps its working arrays between runs, so runs on series of one length allocate
    almost nothing. One run at a time: a second thread calling `run` on the same object meanwhile
    gets a RuntimeError.

    Parameters
    ----------
@SETTINGS@@REALDATA@
    Examples
    --------
    >>> f = zembrol.LowPassFilter(mode="lowpass", bandwidth=0.05)
    >>> f.bandwidth = 0.2
    >>> result = f.run(series)
    """

    def __init__(self, *, mode=DEFAULTS["mode"], bandwidth=None,
                 resolution=DEFAULTS["resolution"], overshoot=DEFAULTS["overshoot"],
                 suppression=DEFAULTS["suppression"], noise_degree=DEFAULTS["noise_degree"], fs=None, cutoff=None,
                 nan_policy="propagate", detrend="mean"):
        fs, bandwidth, nan_policy, detrend = _options(fs, cutoff, bandwidth, nan_policy, detrend)
        if cutoff is not None and fs is None:
            fs = 1.0  # the cut-off was read per sample: every series runs at that rate
        if bandwidth is None:
            bandwidth = DEFAULTS["bandwidth"]
        self._settings = _checked(mode, bandwidth, resolution, overshoot, suppression, noise_degree)
        self._core = _core_settings(self._settings)
        self._engine = _zembrol.LowPassEngine()
        self._real = _RealData(fs, nan_policy, detrend)

    def _set_real(self, name, value):
        real = {"fs": self._real.fs, "nan_policy": self._real.nan_policy, "detrend": self._real.detrend}
        real[name] = value
        fs, _, nan_policy, detrend = _options(real["fs"], None, None, real["nan_policy"], real["detrend"])
        self._real = _RealData(fs, nan_policy, detrend)

    fs = property(lambda self: self._real.fs, lambda self, v: self._set_real("fs", v),
                  doc="The sample rate, or None: 1, or that of a pandas Series' DatetimeIndex.")
    nan_policy = property(lambda self: self._real.nan_policy, lambda self, v: self._set_real("nan_policy", v),
                          doc='Missing values: "propagate", "raise" or "interpolate".')
    detrend = property(lambda self: self._real.detrend, lambda self, v: self._set_real("detrend", v),
                       doc='Trend: "mean" or "linear".')

    def _set(self, name, value):
        settings = dict(self._settings)
        settings[name] = value
        self._settings = _checked(**settings)
        self._core = _core_settings(self._settings)

    mode = property(lambda self: self._settings["mode"], lambda self, v: self._set("mode", v),
                    doc='"none", "lowpass" or "noise" (Mode).')
    bandwidth = property(lambda self: self._settings["bandwidth"], lambda self, v: self._set("bandwidth", v),
                         doc="Cut-off of mode 'lowpass', 0..1 of the highest frequency (BandWidth).")
    resolution = property(lambda self: self._settings["resolution"], lambda self, v: self._set("resolution", v),
                          doc="Zero padding 1..10: 2**(resolution - 1) times the padded length (FrequencyResolution).")
    overshoot = property(lambda self: self._settings["overshoot"], lambda self, v: self._set("overshoot", v),
                         doc="Clip outliers before the transform (Overshoot).")
    suppression = property(lambda self: self._settings["suppression"],
                           lambda self, v: self._set("suppression", v),
                           doc='Outlier clipping strength "small", "medium", "large" (SuppressionDegree).')
    noise_degree = property(lambda self: self._settings["noise_degree"],
                            lambda self, v: self._set("noise_degree", v),
                            doc='Noise threshold of mode "noise": "small", "medium", "large" (SubstractionNoiseDegree).')

    @property
    def settings(self):
        """The settings as a dict of keyword arguments of `lowpass`."""
        return dict(self._settings)

    def run(self, x, *, axis=-1, progress=None):
        """Run the filter on `x`; as `zembrol.lowpass` with this object's settings.

        Returns
        -------
        LowPassResult, or a list of them for 2-D `x`
        """
        r = self._real
        real = None if (r.fs is None and r.nan_policy == "propagate" and r.detrend == "mean") else r
        return _run(self._engine.run, x, self._settings, axis, progress, "lowpass", self._core, None, real)

    @classmethod
    def from_form(cls, path, component=None):
        """A filter with the settings of a TLowPassFilter stored in a form file.

        Parameters
        ----------
        path : str or os.PathLike
            The form file (as written by ``zembrol form new`` or the designer).
        component : str, optional
            The component's name; default: the form's only TLowPassFilter.

        Raises
        ------
        FileNotFoundError
            No such file.
        ValueError
            A form that cannot be read ("FILE:LINE: what was expected"), or no such component.
        """
        stored = _load(path, "lowpass", component)
        return cls(mode=_s.name_of(_s.LOWPASS_MODES, stored["mode"]), bandwidth=stored["bandwidth"],
                   resolution=stored["resolution"], overshoot=stored["overshoot"],
                   suppression=_s.name_of(_s.DEGREES, stored["suppression"]),
                   noise_degree=_s.name_of(_s.DEGREES, stored["noise_degree"]))

    def _real_items(self):
        defaults = {"fs": None, "nan_policy": "propagate", "detrend": "mean"}
        real = {"fs": self._real.fs, "nan_policy": self._real.nan_policy, "detrend": self._real.detrend}
        return {k: v for k, v in real.items() if v != defaults[k]}

    def __repr__(self):
        args = ", ".join(f"{k}={v!r}" for k, v in {**self._settings, **self._real_items()}.items())
        return f"{type(self).__name__}({args})"

    # The settings travel, the working arrays do not.
    def __getstate__(self):
        return {**self._settings, **self._real_items()}

    def __setstate__(self, state):
        state = dict(state)
        fs, _, nan_policy, detrend = _options(state.pop("fs", None), None, None,
                                              state.pop("nan_policy", "propagate"), state.pop("detrend", "mean"))
        self._settings = _checked(**state)
        self._core = _core_settings(self._settings)
        self._engine = _zembrol.LowPassEngine()
        self._real = _RealData(fs, nan_policy, detrend)


def _with_settings(doc):
    return doc.replace("@SETTINGS@", _SETTINGS_DOC).replace("@FIELDS@", _FIELDS_DOC).replace("@REALDATA@", _REAL_DATA_DOC)


lowpass.__doc__ = _with_settings(lowpass.__doc__)
lowpass_many.__doc__ = _with_settings(lowpass_many.__doc__)
LowPassFilter.__doc__ = _with_settings(LowPassFilter.__doc__)


def _load(path, kind, component):
    path = os.fspath(path)
    if not os.path.exists(path):
        raise FileNotFoundError(f"no such form file: {path!r}")
    if component is not None and not isinstance(component, str):
        raise TypeError(f"component must be a name (str); got {component!r}")
    return _zembrol.load_settings(path, kind, component)
