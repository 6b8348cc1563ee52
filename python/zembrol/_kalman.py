"""zembrol.kalman, kalman_many and KalmanFilter: the polynomial Kalman filter TKalmanFiltering."""

import functools
import threading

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
"""

_FIELDS_DOC = """\
    fields : sequence of str, optional
        The arrays each result is to hold, "posteriori" and/or "priori"; default both.
"""


def _checked(order, mode, teach):
    return {
        "order": _s.integer("order", order, 0, _s.MAX_ORDER),
        "mode": _s.choice("mode", mode, _s.KALMAN_MODES),
        "teach": _s.integer("teach", teach, 0, _s.MAX_TEACH),
    }


def kalman(x, *, order=DEFAULTS["order"], mode=DEFAULTS["mode"], teach=DEFAULTS["teach"], fields=None):
    """Follow a series sample by sample with a polynomial model.

    Parameters
    ----------
    x : array_like of real numbers, 1-D
        The samples, oldest first.
@SETTINGS@@FIELDS@
    Returns
    -------
    KalmanResult
        `posteriori` and `priori`, arrays of shape (len(x), order + 1): row i is the corrected
        estimate at sample i and the one predicted from it for one step later, exactly as
        ``zembrol kalman`` prints them (0 until the filter has enough samples for an estimate).

    Notes
    -----
    The GIL is released during the run; Ctrl-C raises KeyboardInterrupt.
    """
    settings = _checked(order, mode, teach)
    fields = _s.fields(fields, KALMAN_ARRAYS)
    a = _s.series(x, ndim=(1,))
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
        posteriori, priori = engine.run(a)
    finally:
        local.busy = busy
    return KalmanResult._from_core((posteriori, priori), settings, fields)


# One filter per thread for `kalman`, whose result arrays are reused once dropped (see KalmanEngine).
_per_thread = threading.local()


def kalman_many(series, *, workers=None, order=DEFAULTS["order"], mode=DEFAULTS["mode"], teach=DEFAULTS["teach"],
                progress=None, fields=None):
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
        A setting outside its range, or a series that is not 1-D (named by its index).
    TypeError
        A series that does not hold real numbers (named by its index).
    KeyboardInterrupt
        Ctrl-C during the batch.

    Notes
    -----
    The GIL is released for the whole batch. Ctrl-C stops every thread (a long series between two
    chunks of 65,536 samples) and raises KeyboardInterrupt. As with `lowpass_many`, the arrays of
    the last batch's results (up to 1 GiB of them) stay with the module when the batch ran on more
    than one worker, and the next batch writes into those that nothing refers to any more; a batch
    on one worker keeps none and lets go of those kept before: ``kalman_many([], workers=1)`` hands
    them back. Those of `lowpass_many` are kept apart. Each series runs on one thread: a few long
    series in "window" mode run faster one after another through `kalman`, which spreads each one
    over the cores.

    Examples
    --------
    >>> tracks = zembrol.kalman_many(fleet, order=1, teach=20)
    >>> [t.posteriori[-1, 1] for t in tracks]          # the slope of each series at its end
    """
    settings = _checked(order, mode, teach)
    fields = _s.fields(fields, KALMAN_ARRAYS)
    threads = _s.workers(workers)
    arrays = _s.batch(series)
    make = functools.partial(KalmanResult._from_core, settings=settings, kept=fields)
    return run_batch(progress, "kalman_many", lambda report: _zembrol.kalman_many(
        arrays, settings["order"], _s.KALMAN_MODES[settings["mode"]], settings["teach"], threads, report, make))


class KalmanFilter:
    """The Kalman filter for streaming: one series, continued by every `update` and `filter`.

    Settings are attributes. As in the component, a series keeps the order and mode it started
    with (and, in "window" mode, its window length) until `reset`; in "recursive" mode a new
    `teach` moves the point where the gain stops adapting at once.

    Parameters
    ----------
@SETTINGS@"""

    def __init__(self, order=DEFAULTS["order"], mode=DEFAULTS["mode"], teach=DEFAULTS["teach"]):
        self._settings = _checked(order, mode, teach)
        s = self._settings
        self._engine = _zembrol.KalmanEngine(s["order"], _s.KALMAN_MODES[s["mode"]], s["teach"])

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

    @property
    def settings(self):
        """The settings as a dict of keyword arguments."""
        return dict(self._settings)

    def update(self, sample):
        """Take one sample.

        Returns
        -------
        posteriori, priori : ndarray of float64, (order + 1,)
            The corrected estimate at this sample and the one predicted for the next.
        """
        return self._engine.update(_s.sample(sample))

    def filter(self, x):
        """Take every sample of `x`, continuing the series.

        Returns
        -------
        KalmanResult
            The estimates after each sample of `x`, as `update` would return them one by one.
            After Ctrl-C (KeyboardInterrupt) the filter holds the samples taken until then.
        """
        a = _s.series(x, ndim=(1,))
        posteriori, priori = self._engine.run(a)
        return KalmanResult(posteriori, priori, settings=self.settings)

    def predict(self, steps):
        """Go `steps` steps along the polynomial without samples (GoAlongPolynomial).

        As in the component, each step advances the estimates: a later `update` corrects the
        predicted state. Before the first sample there is nothing to advance and the rows are 0.

        Returns
        -------
        ndarray of float64, (steps, order + 1)
            Row k: the estimate k + 1 steps after the newest sample.
        """
        steps = _s.integer("steps", steps, 0, 2**31 - 1)
        return self._engine.predict(steps)

    def reset(self):
        """Start a new series with the next sample (ClearFilter)."""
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
