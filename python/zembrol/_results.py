"""Result classes: plain Python objects holding numpy arrays, so they pickle, copy and can be
extended (subclassed, or given methods) from Python."""

import dataclasses

import numpy as np

# The arrays of each kind of result, in the order of the core's tuples: what `fields=` names.
LOWPASS_ARRAYS = ("input", "output", "input_spectrum", "output_spectrum", "histogram", "harmonics")
# What fields= may name besides the arrays: the table of periods, made from the input spectrum and
# the harmonics (which are dropped afterwards when not asked for themselves).
LOWPASS_FIELDS = LOWPASS_ARRAYS + ("peaks",)
PEAKS_FROM = ("input_spectrum", "harmonics")
KALMAN_ARRAYS = ("posteriori", "priori")


def _short(values, shown=4):
    items = ", ".join(f"{v:.6g}" for v in values[:shown])
    return f"[{items}{', ...' if len(values) > shown else ''}]"


class ClippingWarning(UserWarning):
    """The outlier clipping changed more than 5 % of a series' samples (see `LowPassResult.clipped`)."""


def clipping_sentence(count, samples):
    """The warning's words, shared with the command line's."""
    return (f"outlier clipping changed {count / samples:.1%} of the samples ({count} of {samples}); "
            f"overshoot=False keeps them as they are")


def clipping_warned(count, samples):
    """True when clipping changed more than 5 % of the samples."""
    return samples > 0 and count > 0.05 * samples


@dataclasses.dataclass(frozen=True)
class Peak:
    """One dominant period of a run: an entry of `LowPassResult.peaks`.

    Attributes
    ----------
    period : float
        In samples: the harmonic, as `LowPassResult.harmonics` lists it (spectrum_count / bin).
    period_time : float
        `period` / fs, in the unit of 1 / fs (seconds for a series on a DatetimeIndex).
    frequency : float
        fs / period, in the unit of fs.
    refined_period : float
        In samples: where the amplitude spectrum of the clipped, mean-removed series peaks between
        the bins of the grid, from the window's Dirichlet kernel fitted through the peak's bin and
        its larger neighbour. Within 0.1 % of the true period of a sine whose grid period is 1-2 % off.
    amplitude : float
        In the series' units: the amplitude of a sinusoid at the refined frequency giving this peak.
    power_share : float
        That sinusoid's share of the power of the series without its mean, 0..1.
    threshold_ratio : float
        The bin's amplitude over the noise threshold (mode "noise"; NaN in the other modes).
    false_alarm : float
        The probability that white noise of the series' variance and length gives a peak at least
        this high anywhere in the spectrum: Baluev's bound on the maximum of a periodogram (Baluev
        2008, MNRAS 385, 1279), with the power share as the normalised power; NaN below 4 samples.
        Over white noise, false_alarm < p happens in a fraction p of the series (about 1.2 p with the
        default outlier clipping, which trims the largest jumps of the noise too).
    longer_than_record : bool
        The period exceeds the series' length: less than one full cycle was seen.
    sidelobe_of : int or None
        The rank (index in `peaks`) of a stronger peak whose leakage explains this one, else None.
    """

    period: float
    period_time: float
    frequency: float
    refined_period: float
    amplitude: float
    power_share: float
    threshold_ratio: float
    false_alarm: float
    longer_than_record: bool
    sidelobe_of: "int | None"

    @property
    def artefact(self):
        """True for a period longer than the record or a side lobe: not a cycle to report."""
        return self.longer_than_record or self.sidelobe_of is not None


class Peaks(tuple):
    """A tuple of `Peak`, strongest first, whose repr is a table."""

    def __repr__(self):
        if not self:
            return "Peaks(no peak)"
        head = (f"{'rank':>4} {'period':>10} {'period_time':>12} {'frequency':>11} {'refined':>10} "
                f"{'amplitude':>10} {'share':>7} {'thr_ratio':>9} {'false_alarm':>11}  note")
        rows = [head]
        for rank, p in enumerate(self):
            note = []
            if p.longer_than_record:
                note.append("longer than record")
            if p.sidelobe_of is not None:
                note.append(f"side lobe of {p.sidelobe_of}")
            rows.append(f"{rank:>4} {p.period:>10.5g} {p.period_time:>12.5g} {p.frequency:>11.5g} "
                        f"{p.refined_period:>10.5g} {p.amplitude:>10.4g} {p.power_share:>7.3f} "
                        f"{p.threshold_ratio:>9.3g} {p.false_alarm:>11.3g}  {', '.join(note)}".rstrip())
        return "\n".join(rows)

    __str__ = __repr__


def _peaks_of(result):
    from . import _settings as _s
    from . import _zembrol

    mode = _s.LOWPASS_MODES.get(result.settings.get("mode", "noise"), _s.LOWPASS_MODES["noise"])
    columns = _zembrol.peaks(result.input_spectrum, result.harmonics, result.sample_count, mode,
                             result.noise_threshold)
    period, _bin, frequency, refined, amplitude, share, ratio, alarm, longer, sidelobe = columns
    fs = float(result.fs)
    return Peaks(Peak(float(period[i]), float(period[i]) / fs, float(frequency[i]) * fs, float(refined[i]),
                      float(amplitude[i]), float(share[i]), float(ratio[i]), float(alarm[i]), bool(longer[i]),
                      None if sidelobe[i] < 0 else int(sidelobe[i]))
                 for i in range(len(period)))


class _Fields:
    """A result made with `fields=` holds only the arrays asked for; asking for another says so."""

    _ARRAYS = ()
    _FIELDS = ()

    @property
    def fields(self):
        """The names of the fields this result holds (all of them unless `fields=` chose some)."""
        d = self.__dict__
        return tuple(name for name in self._FIELDS
                     if name in d or (name == "peaks" and (d.get("_peaks") is not None or
                                                           all(n in d for n in PEAKS_FROM))))

    def __getattr__(self, name):
        # Only reached for an attribute the object lacks.
        if name in type(self)._FIELDS:
            raise AttributeError(f"this {type(self).__name__} holds no {name!r}: it was made with "
                                 f"fields={self.fields!r}")
        raise AttributeError(f"{type(self).__name__!r} object has no attribute {name!r}")

    def _keep(self, fields):
        """Drops the arrays not named by `fields` (a tuple of names); a table of periods asked for
        is made first."""
        d = self.__dict__
        if "peaks" in fields and d.get("_peaks") is None:
            d["_peaks"] = _peaks_of(self)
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
    fs : float
        The sample rate: the `fs` of the call, that of a pandas DatetimeIndex (per second), else 1.
    frequencies : ndarray of float64, (spectrum_count // 2 + 1,)
        The frequency of each bin 0 .. spectrum_count / 2, in the unit of `fs`.
    peaks : tuple of Peak
        The table of periods, one entry per element of `harmonics`, in its order (computed when
        first read).
    clipped : ndarray of bool, (sample_count,), or None
        The samples that the outlier clipping changed (None for a result made by hand).
    clipped_count : int
        How many.
    missing : ndarray of bool, (sample_count,)
        The samples that nan_policy="interpolate" filled; all False otherwise.
    nan_policy, detrend : str
        The options of the run ("propagate" and "mean" unless given).
    trend : tuple (intercept, slope) or None
        The line that detrend="linear" took out before the run and put back into `input` and
        `output` after it (value intercept + slope * i at sample i).
    index : pandas Index or None
        The index of a pandas Series given as `x`.
    fields : tuple of str
        The arrays the result holds: all of them, or those that ``fields=`` asked for (the others
        were never made; asking for one raises AttributeError).
    """

    _ARRAYS = LOWPASS_ARRAYS
    _FIELDS = LOWPASS_FIELDS
    fs = 1.0
    clipped = None
    clipped_count = 0
    nan_policy = "propagate"
    detrend = "mean"
    trend = None
    index = None
    _missing = None
    _peaks = None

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

    @property
    def peaks(self):
        if self._peaks is None:
            self._peaks = _peaks_of(self)
        return self._peaks

    @property
    def frequencies(self):
        return np.arange(self.spectrum_count // 2 + 1) * (float(self.fs) / max(self.spectrum_count, 1))

    @property
    def missing(self):
        if self._missing is None:
            return np.zeros(self.sample_count, dtype=bool)
        return self._missing

    def to_pandas(self):
        """The series as a pandas DataFrame (input, output, clipped, missing) on the series' index.

        The index is that of the pandas Series given as `x`, else 0 .. sample_count - 1.
        """
        import pandas as pd

        clipped = self.clipped if self.clipped is not None else np.zeros(self.sample_count, dtype=bool)
        return pd.DataFrame({"input": self.input, "output": self.output, "clipped": clipped,
                             "missing": self.missing}, index=self.index)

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
            The series as given to the filter: the samples that clipping changed are ringed (without
            it, those of `clipped`). NaN samples are drawn as gaps; a panel with nothing to draw
            says so, and so does a line on stderr.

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
        held = "" if len(self.fields) == len(LOWPASS_FIELDS) else f", fields={self.fields!r}"
        return (f"{type(self).__name__}(mode={mode!r}, sample_count={self.sample_count}, "
                f"spectrum_count={self.spectrum_count}, noise_threshold={self.noise_threshold:.6g}"
                f"{kept}{harmonics}{held}"
                + (f", clipped_count={self.clipped_count}" if self.clipped is not None else "")
                + (f", missing={int(np.count_nonzero(self._missing))}" if self._missing is not None else "")
                + (f", fs={self.fs:.6g}" if self.fs != 1.0 else "") + ")")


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
        The settings of the run (order, mode, teach; missing and dt when not their defaults).
    fields : tuple of str
        The arrays the result holds, as for `LowPassResult`.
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

    _ARRAYS = _FIELDS = KALMAN_ARRAYS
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


# The marks of the clipped and of the filled samples, and a table of periods, per period.
_LOWPASS_MORE = ("clipped", "_missing")
PEAK_BYTES = 150


def lowpass_sizeof(result):
    """Bytes of a LowPassResult, for Dask's memory accounting (which otherwise sees the object alone)."""
    peaks = result.__dict__.get("_peaks")
    return (_LOWPASS_OVERHEAD + _nbytes(result, LOWPASS_ARRAYS + _LOWPASS_MORE)
            + (PEAK_BYTES * len(peaks) if peaks is not None else 0))


def kalman_sizeof(result):
    return _KALMAN_OVERHEAD + _nbytes(result, KALMAN_ARRAYS + _KALMAN_MORE)


def register_sizeof(sizeof):
    """Registers the result classes with Dask's `sizeof` dispatch (dask.sizeof.sizeof)."""
    sizeof.register(LowPassResult, lowpass_sizeof)
    sizeof.register(KalmanResult, kalman_sizeof)
