"""Checks and conversions of the tracking options of zembrol.kalman, kalman_many and KalmanFilter:
missing samples, time units, forecasts and their intervals."""

import math
import numbers

import numpy as np

from . import _settings as _s
from . import _zembrol

MAX_HORIZON = _zembrol.MAX_HORIZON  # the most steps whose forecast errors a filter keeps

# "propagate": a NaN is a sample (the estimates turn NaN); "predict": a missing sample, stepped over
# with the filter's own prediction; "raise": refused. The numbers are those of the C++ TMissingPolicy.
MISSING = dict(_zembrol.MISSING_POLICIES)


def missing(value):
    return _s.choice("missing", value, MISSING)


def time_step(value):
    """dt: a finite number of time units per sample, above 0."""
    if isinstance(value, (bool, np.bool_)) or not isinstance(value, numbers.Real) or not (
            math.isfinite(float(value)) and float(value) > 0):
        raise ValueError(f"dt must be a finite number above 0 (time units per sample); got {value!r}")
    return float(value)


def level(value):
    """The probability of an interval, strictly between 0 and 1, or None."""
    if value is None:
        return None
    if isinstance(value, (bool, np.bool_)) or not isinstance(value, numbers.Real) or not 0.0 < float(value) < 1.0:
        raise ValueError(f"level must lie strictly between 0 and 1; got {value!r}")
    return float(value)


def _is_pandas(x):
    return type(x).__module__.split(".")[0] == "pandas" and hasattr(x, "index")


def index_step(index):
    """The step of a pandas DatetimeIndex in seconds when every step is the same; None otherwise."""
    import pandas as pd

    if not isinstance(index, pd.DatetimeIndex) or len(index) < 2:
        return None
    steps = np.diff(index.asi8)
    if steps[0] <= 0 or not (steps == steps[0]).all():
        return None
    return float(steps[0]) / 1e9


def unmasked(x, name):
    """`x` as `series` makes it, a masked array's masked values made NaN (missing, never data)."""
    if isinstance(x, np.ma.MaskedArray):
        mask = np.ma.getmaskarray(x)
        a = _s.series(np.ma.getdata(x), name=name, ndim=(1,))
        if mask.any():
            a = a.copy() if np.shares_memory(a, np.ma.getdata(x)) else a
            a[mask.reshape(a.shape)] = np.nan
        return a
    return _s.series(x, name=name, ndim=(1,))


def series(x, name="x"):
    """(samples, pandas index or None, dt the index gives or None)."""
    if _is_pandas(x):
        index = x.index
        values = x.to_numpy(dtype=np.float64, na_value=np.nan) if x.dtype.kind not in "biuf" else x.to_numpy()
        return _s.series(values, name=name, ndim=(1,)), index, index_step(index)
    return unmasked(x, name), None, None


def refuse_missing(a, name):
    if np.isnan(a).any():
        at = int(np.flatnonzero(np.isnan(a))[0])
        raise ValueError(f"{name}[{at}] is missing (NaN) and missing='raise'")


def scale(rows, dt):
    """Derivative j of each row divided by dt**j, in place; dt = 1 leaves the rows as they are."""
    if dt != 1.0 and rows is not None and rows.ndim == 2 and rows.shape[1] > 1:
        rows[:, 1:] /= np.power(dt, np.arange(1, rows.shape[1], dtype=np.float64))
    return rows
