"""Result classes: plain Python objects holding numpy arrays, so they pickle, copy and can be
extended (subclassed, or given methods) from Python."""

import numpy as np

# The arrays of each kind of result, in the order of the core's tuples: what `fields=` names.
LOWPASS_ARRAYS = ("input", "output", "input_spectrum", "output_spectrum", "histogram", "harmonics")
KALMAN_ARRAYS = ("posteriori", "priori")


def _short(values, shown=4):
    items = ", ".join(f"{v:.6g}" for v in values[:shown])
    return f"[{items}{', ...' if len(values) > shown else ''}]"


class _Fields:
    """A result made with `fields=` holds only the arrays asked for; asking for another says so."""

    _ARRAYS = ()

    @property
    def fields(self):
        """The names of the arrays this result holds (all of them unless `fields=` chose some)."""
        return tuple(name for name in self._ARRAYS if name in self.__dict__)

    def __getattr__(self, name):
        # Only reached for an attribute the object lacks.
        if name in type(self)._ARRAYS:
            raise AttributeError(f"this {type(self).__name__} holds no {name!r}: it was made with "
                                 f"fields={self.fields!r}")
        raise AttributeError(f"{type(self).__name__!r} object has no attribute {name!r}")

    def _keep(self, fields):
        """Drops the arrays not named by `fields` (a tuple of names)."""
        d = self.__dict__
        for name in self._ARRAYS:
            if name not in fields:
                d.pop(name, None)
        return self


class LowPassResult(_Fields):
    """What one run of the spectral filter gives.

    Attributes
    ----------
    input : ndarray of float64, (sample_count,)
        The series as the run leaves it: outliers clipped when `overshoot` was on.
    output : ndarray of float64, (sample_count,)
        The filtered series.
    input_spectrum : ndarray of float64, (spectrum_count,)
        Amplitude of each bin of the unscaled transform of the mean-free, zero-padded series.
    output_spectrum : ndarray of float64, (spectrum_count,)
        Amplitude of each kept bin; 0 for the bins the mode dropped.
    histogram : ndarray of int32
        Amplitude histogram of a "noise" run (empty in the other modes).
    harmonics : ndarray of float64
        Periods of the dominant harmonics in samples, strongest first.
    noise_threshold : float
        The amplitude threshold of the last "noise" run (0 in the other modes).
    spectrum_count : int
        Bins of the spectrum: the next power of two of the length, times 2**(resolution - 1).
    sample_count : int
        Samples of the series.
    settings : dict
        The settings of the run (Python names, as the keyword arguments of `lowpass`).
    fields : tuple of str
        The arrays the result holds: all of them, or those that ``fields=`` asked for (the others
        were never made; asking for one raises AttributeError).
    """

    _ARRAYS = LOWPASS_ARRAYS

    def __init__(self, input, output, input_spectrum, output_spectrum, histogram, harmonics,
                 noise_threshold, spectrum_count, sample_count, settings=None):
        self.input = np.asarray(input)
        self.output = np.asarray(output)
        self.input_spectrum = np.asarray(input_spectrum)
        self.output_spectrum = np.asarray(output_spectrum)
        self.histogram = np.asarray(histogram)
        self.harmonics = np.asarray(harmonics)
        self.noise_threshold = float(noise_threshold)
        self.spectrum_count = int(spectrum_count)
        self.sample_count = int(sample_count)
        self.settings = dict(settings or {})

    @classmethod
    def _from_core(cls, fields, settings, kept=None):
        # The core's fields are already arrays, floats and ints: set as they are. A run's arrays
        # are far from the cache after it, and so is every line of Python the call runs through.
        self = cls.__new__(cls)
        (self.input, self.output, self.input_spectrum, self.output_spectrum, self.histogram, self.harmonics,
         self.noise_threshold, self.spectrum_count, self.sample_count) = fields
        self.settings = dict(settings)
        return self if kept is None else self._keep(kept)

    def plot(self, ax=None, *, x=None):
        """Draw the run as ``zembrol lowpass --plot`` does, with matplotlib.

        Parameters
        ----------
        ax : matplotlib Axes, sequence of Axes, or None
            None: a new figure with four panels (series and output, input spectrum with the kept
            bins and the threshold or band edge, histogram with the threshold's bin, dominant
            periods). One Axes: the series panel alone, drawn into it. A sequence: as many panels
            as it holds, in that order.
        x : array_like, optional
            The series as given to the filter: the samples that clipping changed are ringed.

        Returns
        -------
        list of Axes
            The panels drawn.
        """
        from ._plot import plot_lowpass

        return plot_lowpass(self, ax, x=x)

    def __repr__(self):
        mode = self.settings.get("mode", "?")
        d = self.__dict__
        kept = f", kept_bins={int(np.count_nonzero(d['output_spectrum']))}" if "output_spectrum" in d else ""
        harmonics = f", harmonics={_short(d['harmonics'])} ({len(d['harmonics'])})" if "harmonics" in d else ""
        held = "" if len(self.fields) == len(LOWPASS_ARRAYS) else f", fields={self.fields!r}"
        return (f"{type(self).__name__}(mode={mode!r}, sample_count={self.sample_count}, "
                f"spectrum_count={self.spectrum_count}, noise_threshold={self.noise_threshold:.6g}"
                f"{kept}{harmonics}{held})")


class KalmanResult(_Fields):
    """The estimates after each sample of a Kalman run.

    Attributes
    ----------
    posteriori : ndarray of float64, (samples, order + 1)
        Row i: the corrected estimate at sample i, value first, then the derivatives per sample step.
    priori : ndarray of float64, (samples, order + 1)
        Row i: the estimate predicted from sample i for one step later.
    ready : ndarray of bool, (samples,)
        True where the row holds an estimate; False while the filter has none yet (those rows
        read 0).
    missing : ndarray of bool, (samples,)
        True where the sample was missing (NaN, or masked in a masked array).
    settings : dict
        The settings of the run (order, mode, teach).
    fields : tuple of str
        The arrays the result holds, as for `LowPassResult`.
        The settings of the run (order, mode, teach; missing and dt when not their defaults).
    dt : float
        Time units per sample: derivative j is per unit of time (divided by dt**j).
    forecast, forecast_lower, forecast_upper : ndarray of float64, (steps, order + 1), or None
        With ``kalman(..., forecast=K)``: the K rows after the last sample, and with `level` the
        bounds of their interval (see `KalmanFilter.forecast`).
    level : float or None
        The probability of those intervals.
    index : pandas Index or None
        The index of a pandas Series given as the series, for `to_pandas`.

    Rows read 0 until the filter has enough samples for an estimate (order + 1 in "recursive" mode,
    order + teach + 1 in "window" mode), as the command line prints them.
    """

    _ARRAYS = KALMAN_ARRAYS
    forecast = forecast_lower = forecast_upper = level = index = None
    dt = 1.0
    _samples = None

    def __init__(self, posteriori, priori, settings=None, ready=None, missing=None):
        self.posteriori = np.asarray(posteriori)
        self.priori = np.asarray(priori)
        self.settings = dict(settings or {})
        self.ready = np.ones(len(self.posteriori), dtype=bool) if ready is None else np.asarray(ready, dtype=bool)
        if missing is not None:
            self.missing = np.asarray(missing, dtype=bool)

    @classmethod
    def _from_core(cls, fields, settings, kept=None):
        # As LowPassResult._from_core: the core's fields are arrays already.
        self = cls.__new__(cls)
        self.posteriori, self.priori, self.ready = fields
        self.settings = dict(settings)
        return self if kept is None else self._keep(kept)

    def _scaled(self):
        from ._kalman_tracking import scale

        d = self.__dict__
        for name in ("posteriori", "priori", "forecast", "forecast_lower", "forecast_upper"):
            scale(d.get(name), self.dt)
        return self

    @property
    def missing(self):
        # Looked for only when asked: a run without gaps does not pay for it.
        if "missing" not in self.__dict__:
            samples = self._samples
            self.__dict__["missing"] = np.isnan(samples) if samples is not None else np.zeros(len(self), dtype=bool)
        return self.__dict__["missing"]

    @missing.setter
    def missing(self, value):
        self.__dict__["missing"] = value

    def __getstate__(self):
        # The samples stay behind; the mask goes along only when it marks something.
        state = dict(self.__dict__)
        state.pop("_samples", None)
        state.pop("missing", None)
        if self.missing.any():
            state["missing"] = self.missing
        return state

    def to_pandas(self):
        """The rows as a pandas DataFrame: post0..postN, prio0..prioN, ready and missing, on the
        index of the pandas Series given (a RangeIndex otherwise)."""
        import pandas as pd

        columns = {}
        for name, short in (("posteriori", "post"), ("priori", "prio")):
            rows = self.__dict__.get(name)
            if rows is not None:
                columns.update({f"{short}{j}": rows[:, j] for j in range(rows.shape[1] if rows.ndim == 2 else 0)})
        columns.update(ready=self.ready, missing=self.missing)
        return pd.DataFrame(columns, index=self.index)

    def __len__(self):
        d = self.__dict__
        for name in KALMAN_ARRAYS:
            if name in d:
                return len(d[name])
        return 0  # made with fields=()

    def plot(self, ax=None, *, x=None, predicted=None):
        """Draw the run as ``zembrol kalman --plot`` does, with matplotlib.

        Parameters
        ----------
        ax : matplotlib Axes, sequence of Axes, or None
            None: a new figure with the value panel (a-posteriori value, and the a-priori value at
            the sample it predicts) and below it the first derivative and, from order 2 on, the
            second. One Axes: the value panel alone. A sequence: as many panels as it holds.
        x : array_like, optional
            The samples, drawn under the estimates.
        predicted : array_like, (steps, order + 1), optional
            Rows of `KalmanFilter.predict` or `forecast`, drawn after the samples and shaded;
            default: the result's own `forecast`, with its interval.

        The rows without an estimate (`ready` False) are left out, so they do not stretch the axes.

        Returns
        -------
        list of Axes
            The panels drawn.
        """
        from ._plot import plot_kalman

        return plot_kalman(self, ax, x=x, predicted=predicted)

    def __repr__(self):
        s = self.settings
        d = self.__dict__
        if "posteriori" in d:
            last = ", last posteriori=" + (_short(d["posteriori"][-1]) if len(d["posteriori"]) else "[]")
        else:
            last = f", fields={self.fields!r}"
        return (f"{type(self).__name__}(order={s.get('order', '?')}, mode={s.get('mode', '?')!r}, "
                f"teach={s.get('teach', '?')}, samples={len(self)}{last})")


# What a result costs beyond its arrays, in memory as in a pickle: the objects, the settings, and
# for each array its header.
_LOWPASS_OVERHEAD = 600
_KALMAN_OVERHEAD = 400
# A row's mark (a byte a sample) and what only some runs have.
_KALMAN_MORE = ("ready", "missing", "forecast", "forecast_lower", "forecast_upper")


def _nbytes(result, names):
    d = result.__dict__
    return sum(d[name].nbytes for name in names if d.get(name) is not None)


def lowpass_sizeof(result):
    """Bytes of a LowPassResult, for Dask's memory accounting (which otherwise sees the object alone)."""
    return _LOWPASS_OVERHEAD + _nbytes(result, LOWPASS_ARRAYS)


def kalman_sizeof(result):
    return _KALMAN_OVERHEAD + _nbytes(result, KALMAN_ARRAYS + _KALMAN_MORE)


def register_sizeof(sizeof):
    """Registers the result classes with Dask's `sizeof` dispatch (dask.sizeof.sizeof)."""
    sizeof.register(LowPassResult, lowpass_sizeof)
    sizeof.register(KalmanResult, kalman_sizeof)
