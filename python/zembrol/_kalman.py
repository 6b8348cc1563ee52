"""zembrol.kalman, kalman_many and KalmanFilter: the polynomial Kalman filter TKalmanFiltering."""

import functools
import math
import threading

import numpy as np

from . import _kalman_tracking as _t
from . import _settings as _s
from . import _zembrol
from ._progress import run_batch
from ._results import KALMAN_ARRAYS, KalmanResult
from ._spectral import _load

_D = _zembrol.KALMAN_DEFAULTS
DEFAULTS = {"order": _D["order"], "mode": _s.name_of(_s.KALMAN_MODES, _D["mode"]), "teach": _D["teach"]}

_SETTINGS_DOC = """\
    order : int, 0..10, default 2
        Order of the polynomial model (FilterExponent): 0 follows a level, 1 a line, 2 a parabola.
        The estimates have order + 1 elements: the value, then the derivatives per sample step.
    mode : {"recursive", "window"}, default "recursive"
        "recursive": recursive least squares whose gain adapts over the first order + teach
        samples and is then frozen (infinite memory); "window": a least-squares fit over the last
        order + teach + 1 samples (finite memory).
    teach : int, 0 or more, default 0
        Teaching length (SizeTeachingSequence), in samples: longer smooths more.
    missing : {"propagate", "predict", "raise"}, default "propagate"
        What a NaN sample (or a masked value of a masked array) is. "propagate": a sample like any
        other, as the component has it: every later estimate is NaN. "predict": a missing sample,
        not used: the filter takes its own prediction for that step and goes on tracking after the
        gap (in "recursive" mode the estimates go one step along the polynomial; in "window" mode
        the predicted value takes the sample's place in the window, so the window keeps its span in
        time, and a gap longer than the window leaves the fit running along the last polynomial
        until new samples fill it). Before the first estimate, a window that holds order + 1
        samples or more takes the extrapolation of their fit; otherwise the series starts again
        after the gap. "raise": a ValueError naming the first missing sample, before any is taken.
    dt : float above 0, default 1.0
        Time units per sample: the j-th derivative is given per unit of time (divided by dt**j)
        instead of per sample. A pandas Series with a DatetimeIndex of one fixed step gives dt
        itself, in seconds, unless dt is given.
"""

_FIELDS_DOC = """\
    fields : sequence of str, optional
        The arrays each result is to hold, "posteriori" and/or "priori"; default both.
"""


def _checked(order, mode, teach):
    return {
        "order": _s.integer("order", order, _s.MIN_ORDER, _s.MAX_ORDER),
        "mode": _s.choice("mode", mode, _s.KALMAN_MODES),
        "teach": _s.integer("teach", teach, _s.MIN_TEACH, _s.MAX_TEACH),
    }


def kalman(x, *, order=DEFAULTS["order"], mode=DEFAULTS["mode"], teach=DEFAULTS["teach"], missing="propagate",
           dt=None, forecast=0, level=None, fields=None):
    """Follow a series sample by sample with a polynomial model.

    Parameters
    ----------
    x : array_like of real numbers, 1-D
        The samples, oldest first; a masked array's masked values and NaN are missing samples; a
        pandas Series keeps its index for `KalmanResult.to_pandas`.
@SETTINGS@    forecast : int, 0 or more, default 0
        Steps to forecast after the last sample (`KalmanResult.forecast`).
    level : float strictly between 0 and 1, optional
        With `forecast`: also the interval of this probability around each forecast row
        (`forecast_lower`, `forecast_upper`), from the filter's own past errors at each horizon on
        this series (see `KalmanFilter.forecast`).
@FIELDS@
    Returns
    -------
    KalmanResult
        `posteriori` and `priori`, arrays of shape (len(x), order + 1): row i is the corrected
        estimate at sample i and the one predicted from it for one step later, exactly as
        ``zembrol kalman`` prints them (0 until the filter has enough samples for an estimate:
        `ready` marks the rows that hold one, `missing` the missing samples).

    Notes
    -----
    The GIL is released during the run; Ctrl-C raises KeyboardInterrupt.
    """
    settings = _checked(order, mode, teach)
    fields = _s.fields(fields, KALMAN_ARRAYS)
    policy = _t.missing(missing)
    a, index, step = _t.series(x)
    dt = _t.time_step(dt) if dt is not None else step or 1.0
    steps = _s.integer("forecast", forecast, 0, _s.MAX_PREDICT)
    level = _t.level(level)
    if level is not None and steps == 0:
        raise ValueError("level needs forecast=K, the steps to give intervals for")
    if level is not None:
        _s.integer("forecast", steps, 1, _t.MAX_HORIZON)  # intervals reach so far
    if policy == "raise":
        _t.refuse_missing(a, "x")
    local = _per_thread
    engine = getattr(local, "engine", None)
    if engine is None or getattr(local, "busy", False):
        engine = _zembrol.KalmanEngine(0, 0, 0)
        if not getattr(local, "busy", False):
            local.engine = engine
    # A new series with these settings: the same as a fresh filter from its first sample on.
    engine.set(settings["order"], _s.KALMAN_MODES[settings["mode"]], settings["teach"])
    engine.reset()
    busy, local.busy = getattr(local, "busy", False), True
    try:
        engine.set_horizon(steps if level is not None else 0)
        posteriori, priori, ready = engine.run(a, _t.MISSING[policy], _s.mask(fields, KALMAN_ARRAYS))
        predicted = engine.forecast(steps, level) if steps else None
    finally:
        engine.set_horizon(0)
        local.busy = busy
    result = KalmanResult._from_core((posteriori, priori, ready), _tracked(settings, policy, dt), fields)
    result._samples, result.index, result.dt = a, index, dt
    if predicted is not None:
        mean, lower, upper = predicted if level is not None else (predicted, None, None)
        result.forecast, result.forecast_lower, result.forecast_upper = mean, lower, upper
        result.level = level
    return result._scaled()


def _tracked(settings, policy, dt):
    """The settings with the tracking options that are not their defaults."""
    settings = dict(settings)
    if policy != "propagate":
        settings["missing"] = policy
    if dt != 1.0:
        settings["dt"] = dt
    return settings


# One filter per thread for `kalman`, its result arrays new on every call.
_per_thread = threading.local()


def kalman_many(series, *, workers=None, order=DEFAULTS["order"], mode=DEFAULTS["mode"], teach=DEFAULTS["teach"],
                missing="propagate", dt=1.0, progress=None, fields=None):
    """Follow many series at once, each from a fresh filter, on a pool of threads.

    Parameters
    ----------
    series : iterable of 1-D array_like
        The series, of any lengths, each oldest sample first.
    workers : int, optional
        Threads to run on; default: every core this process may use (its CPU mask counts), or
        ZEMBROL_THREADS when that is set, as for the command line's batches.
@SETTINGS@    progress : callable or True, optional
        Called as ``progress(percent)`` with the percent of series done. True draws a bar on stderr.
@FIELDS@
    Returns
    -------
    list of KalmanResult
        In the order of `series`; each equal, to the bit, to ``kalman(s, **settings)``.

    Raises
    ------
    ValueError
        A setting outside its range, a series that is not 1-D (named by its index), or a missing
        sample with missing="raise" (named by its series and place).
    TypeError
        A series that does not hold real numbers (named by its index).
    KeyboardInterrupt
        Ctrl-C during the batch.

    Notes
    -----
    The GIL is released for the whole batch. Ctrl-C stops every thread (a long series between two
    chunks of 65,536 samples) and raises KeyboardInterrupt. As with `lowpass_many`, every result's
    arrays are new objects of its own, which no later call writes. Each series runs on one thread: a few long
    series in "window" mode run faster one after another through `kalman`, which spreads each one
    over the cores.

    Examples
    --------
    >>> tracks = zembrol.kalman_many(fleet, order=1, teach=20)
    >>> [t.posteriori[-1, 1] for t in tracks]          # the slope of each series at its end
    """
    settings = _checked(order, mode, teach)
    fields = _s.fields(fields, KALMAN_ARRAYS)
    policy = _t.missing(missing)
    dt = _t.time_step(dt)
    threads = _s.workers(workers)
    items = [_t.unmasked(s, f"series[{i}]") if isinstance(s, np.ma.MaskedArray) else s for i, s in enumerate(series)]
    arrays = _s.batch(items)
    if policy == "raise":
        for i, a in enumerate(arrays):
            _t.refuse_missing(a, f"series[{i}]")
    make = functools.partial(KalmanResult._from_core, settings=_tracked(settings, policy, dt), kept=fields)
    results = run_batch(progress, "kalman_many", lambda report: _zembrol.kalman_many(
        arrays, settings["order"], _s.KALMAN_MODES[settings["mode"]], settings["teach"], threads, report, make,
        _t.MISSING[policy], _s.mask(fields, KALMAN_ARRAYS)))
    for r, a in zip(results, arrays):
        r._samples, r.dt = a, dt
        r._scaled()
    return results


class KalmanFilter:
    """The Kalman filter for streaming: one series, continued by every `update` and `filter`.

    Settings are attributes. As in the component, a series keeps the order and mode it started
    with (and, in "window" mode, its window length) until `reset`; in "recursive" mode a new
    `teach` moves the point where the gain stops adapting at once.

    A filter can be copied (``copy.copy``, ``copy.deepcopy``) and pickled: the copy continues
    exactly as the original would, bit for bit.

    Parameters
    ----------
@SETTINGS@    horizon : int, 0 or more, default 0
        Steps ahead for which the filter keeps its past forecast errors, from its next sample on:
        `forecast` gives intervals up to that many steps. Keeping them costs each sample about
        horizon x (order + 1)**2 / 2 multiply-adds (several times a plain run), so only when asked.
"""

    def __init__(self, order=DEFAULTS["order"], mode=DEFAULTS["mode"], teach=DEFAULTS["teach"], *,
                 missing="propagate", dt=1.0, horizon=0):
        self._settings = _checked(order, mode, teach)
        self._missing = _t.missing(missing)
        self._dt = _t.time_step(dt)
        self._horizon = _s.integer("horizon", horizon, 0, _t.MAX_HORIZON)
        s = self._settings
        self._engine = _zembrol.KalmanEngine(s["order"], _s.KALMAN_MODES[s["mode"]], s["teach"])
        self._engine.set_horizon(self._horizon)

    def __getstate__(self):
        return {"settings": self._settings, "missing": self._missing, "dt": self._dt, "horizon": self._horizon,
                "state": self._engine.state()}

    def __setstate__(self, state):
        self.__init__(**state["settings"], missing=state["missing"], dt=state["dt"], horizon=state["horizon"])
        self._engine.restore(*state["state"])

    def _set(self, name, value):
        settings = dict(self._settings)
        settings[name] = value
        settings = _checked(**settings)
        self._engine.set(settings["order"], _s.KALMAN_MODES[settings["mode"]], settings["teach"])
        self._settings = settings

    order = property(lambda self: self._settings["order"], lambda self, v: self._set("order", v),
                     doc="Order of the polynomial model, 0..10 (FilterExponent).")
    mode = property(lambda self: self._settings["mode"], lambda self, v: self._set("mode", v),
                    doc='"recursive" or "window" (Mode).')
    teach = property(lambda self: self._settings["teach"], lambda self, v: self._set("teach", v),
                     doc="Teaching length in samples, 0 or more (SizeTeachingSequence).")

    missing = property(lambda self: self._missing, doc='What a NaN sample is: "propagate", "predict" or "raise".')
    dt = property(lambda self: self._dt, doc="Time units per sample: derivatives are per unit of time.")
    horizon = property(lambda self: self._horizon, doc="Steps ahead whose forecast errors are kept.")

    @property
    def settings(self):
        """The settings as a dict of keyword arguments (the tracking options when not their defaults)."""
        settings = _tracked(self._settings, self._missing, self._dt)
        if self._horizon:
            settings["horizon"] = self._horizon
        return settings

    def update(self, sample):
        """Take one sample; a NaN (or ``numpy.ma.masked``) follows `missing`.

        Returns
        -------
        posteriori, priori : ndarray of float64, (order + 1,)
            The corrected estimate at this sample and the one predicted for the next.
        """
        value = math.nan if sample is np.ma.masked else _s.sample(sample)
        if self._missing == "raise" and math.isnan(value):
            raise ValueError("the sample is missing (NaN) and missing='raise'")
        posteriori, priori = self._engine.update(value, _t.MISSING[self._missing])
        return _t.scale(posteriori[None], self._dt)[0], _t.scale(priori[None], self._dt)[0]

    def filter(self, x):
        """Take every sample of `x`, continuing the series; NaN and masked values follow `missing`.

        Returns
        -------
        KalmanResult
            The estimates after each sample of `x`, as `update` would return them one by one.
            After Ctrl-C (KeyboardInterrupt) the filter holds the samples taken until then.
        """
        a, index, _ = _t.series(x)
        if self._missing == "raise":
            _t.refuse_missing(a, "x")
        posteriori, priori, ready = self._engine.run(a, _t.MISSING[self._missing])
        result = KalmanResult(posteriori, priori, settings=self.settings, ready=ready)
        result._samples, result.index, result.dt = a, index, self._dt
        return result._scaled()

    def forecast(self, steps, level=None):
        """Forecast `steps` steps after the newest sample, leaving the filter as it is.

        Parameters
        ----------
        steps : int, 0 or more
        level : float strictly between 0 and 1, optional
            Also the interval of this probability around each row. Needs a filter made with
            ``horizon >= steps``.

        Returns
        -------
        ndarray of float64, (steps, order + 1), or (mean, lower, upper) of that shape with `level`
            Row k: the estimate k + 1 steps after the newest sample, the same rows as `predict`
            gives, to the bit. The interval at horizon h comes from the filter's own errors on
            this series: after every sample the estimates of the `horizon` samples before it,
            carried forward along their polynomials, are compared with it (for a derivative, with
            the filter's estimate of it now, as a derivative is never observed). The last 2000
            errors of each horizon are kept, counted in bins 1/32 of an octave wide; for N of them
            the bounds are the floor(a (N + 1))-th smallest and the ceil((1 - a)(N + 1))-th, a =
            (1 - level) / 2: for errors that behave as those before them, a new one falls inside
            with probability `level`. Too few errors for the level give infinite bounds; no
            assumption of a distribution is made.

        Raises
        ------
        ValueError
            A level outside (0, 1), or more steps than the filter keeps errors for.
        """
        steps = _s.integer("steps", steps, 0, _s.MAX_PREDICT)
        level = _t.level(level)
        if level is not None and steps > self._horizon:
            raise ValueError(f"intervals of {steps} steps need the forecast errors of {steps} steps: this filter keeps "
                             f"them for {self._horizon} (make it with horizon={steps})")
        rows = self._engine.forecast(steps, level)
        if level is None:
            return _t.scale(rows, self._dt)
        return tuple(_t.scale(r, self._dt) for r in rows)

    def predict(self, steps):
        """Go `steps` steps along the polynomial without samples (GoAlongPolynomial).

        As in the component, each step advances the estimates: a later `update` corrects the
        predicted state. Before the first sample there is nothing to advance and the rows are 0.

        Returns
        -------
        ndarray of float64, (steps, order + 1)
            Row k: the estimate k + 1 steps after the newest sample.
        """
        steps = _s.integer("steps", steps, 0, _s.MAX_PREDICT)
        return _t.scale(self._engine.predict(steps), self._dt)

    def reset(self):
        """Start a new series with the next sample (ClearFilter); the forecast errors start again too."""
        self._engine.reset()

    @classmethod
    def from_form(cls, path, component=None):
        """A filter with the settings of a TKalmanFiltering stored in a form file.

        Parameters
        ----------
        path : str or os.PathLike
            The form file.
        component : str, optional
            The component's name; default: the form's only TKalmanFiltering.

        Raises
        ------
        FileNotFoundError, ValueError
            As `LowPassFilter.from_form`.
        """
        stored = _load(path, "kalman", component)
        return cls(order=stored["order"], mode=_s.name_of(_s.KALMAN_MODES, stored["mode"]), teach=stored["teach"])

    def __repr__(self):
        args = ", ".join(f"{k}={v!r}" for k, v in self._settings.items())
        return f"{type(self).__name__}({args})"


kalman.__doc__ = kalman.__doc__.replace("@SETTINGS@", _SETTINGS_DOC).replace("@FIELDS@", _FIELDS_DOC)
kalman_many.__doc__ = kalman_many.__doc__.replace("@SETTINGS@", _SETTINGS_DOC).replace("@FIELDS@", _FIELDS_DOC)
KalmanFilter.__doc__ = KalmanFilter.__doc__.replace("@SETTINGS@", _SETTINGS_DOC)
