"""zembrol.lowpass, LowPassFilter and lowpass_many: the spectral filter TLowPassFilter."""

import functools
import os
import threading

import numpy as np

from . import _settings as _s
from . import _zembrol
from ._progress import Progress, run_batch
from ._results import LOWPASS_ARRAYS, LowPassResult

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
        rate, so 0.1 keeps periods of 20 samples and longer). Unused in the other modes.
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
        "output_spectrum", "histogram", "harmonics" (e.g. ``("output",)``); the others are not
        made. Default: all of them. The numbers (noise_threshold, spectrum_count, sample_count)
        and the settings are always there.
"""


def _checked(mode, bandwidth, resolution, overshoot, suppression, noise_degree):
    """The settings checked, by their Python names."""
    return {
        "mode": _s.choice("mode", mode, _s.LOWPASS_MODES),
        "bandwidth": _s.unit_interval("bandwidth", bandwidth),
        "resolution": _s.integer("resolution", resolution, 1, _s.MAX_RESOLUTION),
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


def _run(run_one, x, settings, axis, progress, label, core=None, fields=None):
    a = _s.series(x)
    if core is None:
        core = _core_settings(settings)
    report = Progress(progress, label)
    finished = False
    try:
        if a.ndim == 1:
            _s.integer("axis", axis, -1, 0)
            result = LowPassResult._from_core(run_one(a, core, report.callable), settings, fields)
        else:
            rows = _rows(a, axis)
            result = [LowPassResult._from_core(run_one(row, core, report.part(i, len(rows))), settings, fields)
                      for i, row in enumerate(rows)]
        finished = True
        return result
    finally:
        report.close(finished)


def lowpass(x, *, mode=DEFAULTS["mode"], bandwidth=DEFAULTS["bandwidth"], resolution=DEFAULTS["resolution"],
            overshoot=DEFAULTS["overshoot"], suppression=DEFAULTS["suppression"],
            noise_degree=DEFAULTS["noise_degree"], axis=-1, progress=None, fields=None):
    """Clean a finished series in the frequency domain.

    Clips outliers (when `overshoot` is on), removes the mean, transforms the series zero-padded to
    `spectrum_count` points (X[k] = sum_n x[n] exp(-2 pi i k n / N), unscaled), keeps the bins
    chosen by `mode`, lists the periods of the dominant harmonics, transforms back and adds the
    mean again. The results are those of the C++ TLowPassFilter to the last bit.

    Parameters
    ----------
    x : array_like of real numbers, 1-D or 2-D
        The series (a list, any int or float dtype, a pandas Series). A 2-D `x` holds one series
        per index of the other axis, samples along `axis`. NaN stays in the series and makes every
        output NaN; an infinite sample is clipped to a finite one when `overshoot` is on.
@SETTINGS@    axis : int, default -1
        The axis of a 2-D `x` along which the samples of each series lie.
    progress : callable or True, optional
        Called as ``progress(percent)`` during the run (0 to 99, about 20 times in each of the
        three long stages; for 2-D input, percent of the whole batch). True draws a bar on stderr.
@FIELDS@
    Returns
    -------
    LowPassResult, or a list of them for 2-D `x`

    Raises
    ------
    ValueError
        A setting outside its range (named, with the range), a field name not among the arrays,
        or a spectrum above 2**30 bins.
    KeyboardInterrupt
        Ctrl-C during the run; the run is cancelled at its next report point.

    Notes
    -----
    The GIL is released while the filter runs, and other Python threads may run filters at the
    same time. Each thread keeps one filter between calls, so repeated calls on series of one
    length allocate almost nothing (up to 2**20 bins; a larger run gives its memory back).
    """
    settings, core = _checked_once(mode, bandwidth, resolution, overshoot, suppression, noise_degree)
    fields = _s.fields(fields, LOWPASS_ARRAYS)
    local = _per_thread
    if getattr(local, "busy", False):  # called from a progress callable of this thread's own run
        return _run(_zembrol.LowPassEngine().run, x, settings, axis, progress, "lowpass", core, fields)
    engine = getattr(local, "engine", None)
    if engine is None:
        engine = local.engine = _zembrol.LowPassEngine()
    local.busy = True
    try:
        return _run(lambda a, s, p: engine.run(a, s, p, _zembrol.KEPT_SPECTRUM), x, settings, axis, progress,
                    "lowpass", core, fields)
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
    and raises KeyboardInterrupt. The series, input and output spectra of the last batch's results
    (up to 1 GiB of them) stay with the module when the batch ran on more than one worker, and the
    next batch writes into those of the results that nothing refers to any more instead of into
    fresh memory; an array still referred to is never written again. A batch on one worker keeps
    none, and lets go of those kept before it: ``lowpass_many([], workers=1)`` hands them back.
    """
    settings = _checked(mode, bandwidth, resolution, overshoot, suppression, noise_degree)
    fields = _s.fields(fields, LOWPASS_ARRAYS)
    threads = _s.workers(workers)
    arrays = _s.batch(series)
    # The results are made while the workers still run, in the order of `series`.
    make = functools.partial(LowPassResult._from_core, settings=settings, kept=fields)
    return run_batch(progress, "lowpass_many",
                     lambda report: _zembrol.lowpass_many(arrays, _core_settings(settings), threads, report, make))


class LowPassFilter:
    """The spectral filter as an object: settings as attributes, `run` for each series.

    The filter keeps its working arrays between runs, so runs on series of one length allocate
    almost nothing. One run at a time: a second thread calling `run` on the same object meanwhile
    gets a RuntimeError.

    Parameters
    ----------
@SETTINGS@
    Examples
    --------
    >>> f = zembrol.LowPassFilter(mode="lowpass", bandwidth=0.05)
    >>> f.bandwidth = 0.2
    >>> result = f.run(series)
    """

    def __init__(self, *, mode=DEFAULTS["mode"], bandwidth=DEFAULTS["bandwidth"],
                 resolution=DEFAULTS["resolution"], overshoot=DEFAULTS["overshoot"],
                 suppression=DEFAULTS["suppression"], noise_degree=DEFAULTS["noise_degree"]):
        self._settings = _checked(mode, bandwidth, resolution, overshoot, suppression, noise_degree)
        self._core = _core_settings(self._settings)
        self._engine = _zembrol.LowPassEngine()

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
        return _run(self._engine.run, x, self._settings, axis, progress, "lowpass", self._core)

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

    def __repr__(self):
        args = ", ".join(f"{k}={v!r}" for k, v in self._settings.items())
        return f"{type(self).__name__}({args})"

    # The settings travel, the working arrays do not.
    def __getstate__(self):
        return dict(self._settings)

    def __setstate__(self, state):
        self._settings = _checked(**state)
        self._core = _core_settings(self._settings)
        self._engine = _zembrol.LowPassEngine()


def _with_settings(doc):
    return doc.replace("@SETTINGS@", _SETTINGS_DOC).replace("@FIELDS@", _FIELDS_DOC)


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
