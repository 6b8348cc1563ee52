"""Checks of the settings and series the module accepts.

The components clamp or ignore settings outside their ranges; like the command line, the module
refuses them instead, with a ValueError that names the setting and its range.
"""

import numbers
import operator

import numpy as np

from . import _zembrol

LOWPASS_MODES = dict(_zembrol.LOWPASS_MODES)  # "none", "lowpass", "noise" -> the component's TMode
DEGREES = dict(_zembrol.DEGREES)  # "small", "medium", "large" -> TEnumDegree
KALMAN_MODES = dict(_zembrol.KALMAN_MODES)  # "recursive", "window" -> TMode
# The ranges of the settings, from the components' tables (as the command line's options).
MIN_BANDWIDTH, MAX_BANDWIDTH = _zembrol.BANDWIDTH_RANGE
MIN_RESOLUTION, MAX_RESOLUTION = _zembrol.RESOLUTION_RANGE
MIN_ORDER, MAX_ORDER = _zembrol.ORDER_RANGE
MIN_TEACH, MAX_TEACH = _zembrol.TEACH_RANGE
MAX_PREDICT = _zembrol.MAX_PREDICT


def name_of(table, value):
    """The Python name of an enumeration value of a component."""
    for name, v in table.items():
        if v == value:
            return name
    raise ValueError(f"unknown enumeration value {value!r}")


def _choices(table):
    return ", ".join(repr(k) for k in table)


def choice(setting, value, table):
    """`value` as one of the names of `table` (case does not matter)."""
    if isinstance(value, str) and value.lower() in table:
        return value.lower()
    raise ValueError(f"{setting} must be one of {_choices(table)}; got {value!r}")


def real(setting, value, low, high):
    """A real number from `low` to `high` (NaN refused), as a float."""
    if isinstance(value, (bool, np.bool_)) or not isinstance(value, numbers.Real):
        raise ValueError(f"{setting} must be a number from {low:g} to {high:g}; got {value!r}")
    value = float(value)
    if not low <= value <= high:
        raise ValueError(f"{setting} must be a number from {low:g} to {high:g}; got {value!r}")
    return value


def integer(setting, value, low, high):
    """An integer from `low` to `high`, as an int (bools refused)."""
    try:
        if isinstance(value, (bool, np.bool_)):
            raise TypeError
        number = operator.index(value)
    except TypeError:
        raise ValueError(f"{setting} must be an integer from {low} to {high}; got {value!r}") from None
    if not low <= number <= high:
        raise ValueError(f"{setting} must be an integer from {low} to {high}; got {value!r}")
    return number


def flag(setting, value):
    if isinstance(value, (bool, np.bool_)):
        return bool(value)
    raise ValueError(f"{setting} must be True or False; got {value!r}")


def series(x, name="x", ndim=(1, 2), check=None):
    """`x` as a C-contiguous float64 array; real numbers only (bool, int, unsigned, float).
    `check(a, name)`, given, refuses an array by its shape before it is converted: a series too
    long for the run is refused without a copy of it (a float32 memmap, a broadcast view)."""
    a = np.asarray(x)
    if a.dtype.kind not in "biuf":
        raise TypeError(f"{name} must hold real numbers; got an array of dtype {a.dtype}")
    if a.ndim not in ndim:
        wanted = " or ".join(f"{n}-D" for n in ndim)
        raise ValueError(f"{name} must be {wanted}; got shape {a.shape}")
    if check is not None:
        check(a, name)
    return np.ascontiguousarray(a, dtype=np.float64)


_FLOAT64 = np.dtype(np.float64)


def batch(items, first=0, where="", check=None):
    """The 1-D series of a batch, each as `series` makes it (with `check`); an error names the series
    by its index, counted from `first` and followed by `where` (a part of a larger collection)."""
    # A batch of 10,000 short series spends as long on these checks as 15 workers on a fifth of it:
    # an array that `series` would return unchanged is taken at once.
    return [x if type(x) is np.ndarray and x.dtype == _FLOAT64 and x.ndim == 1 and x.flags.c_contiguous
            else series(x, name=f"series[{first + i}]{where}", ndim=(1,), check=check) for i, x in enumerate(items)]


def fields(value, names):
    """The arrays a result is to hold, in the order of `names`: None for every one of them (the
    default, and a list of them all). A single name may be given as a string."""
    if value is None:
        return None
    asked = (value,) if isinstance(value, str) else value
    try:
        asked = list(asked)
        chosen = set(asked)
    except TypeError:
        raise TypeError(f"fields must be a sequence of names among {_choices(dict.fromkeys(names))}; "
                        f"got {value!r}") from None
    for name in asked:
        if name not in names:
            raise ValueError(f"fields must name some of {_choices(dict.fromkeys(names))}; got {name!r}")
    return None if len(chosen) == len(names) else tuple(name for name in names if name in chosen)


def mask(fields, names):
    """The core's bit mask of `fields` (None: all of them) among `names`."""
    if fields is None:
        return (1 << len(names)) - 1
    return sum(1 << names.index(name) for name in fields if name in names)


def sample(value, name="sample"):
    if isinstance(value, numbers.Real) and not isinstance(value, (bool, np.bool_)):
        return float(value)
    if isinstance(value, np.ndarray) and value.ndim == 0 and value.dtype.kind in "iuf":
        return float(value)
    raise TypeError(f"{name} must be a real number; got {value!r}")


def workers(value):
    """Threads for a batch; None: every core, as the command line counts them (ZEMBROL_THREADS when
    set, else every core this process may use)."""
    if value is None:
        return _zembrol.default_workers()
    return integer("workers", value, 1, 4096)
