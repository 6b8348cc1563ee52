"""Zembrol from Python: the spectral filter and the polynomial Kalman filter on numpy arrays.

Functions first, in the manner of scipy.signal:

    >>> import numpy as np, zembrol
    >>> t = np.arange(400)
    >>> r = zembrol.lowpass(np.sin(2 * np.pi * t / 50), mode="lowpass", bandwidth=0.2)
    >>> r.output, r.harmonics[0]
    >>> k = zembrol.kalman(0.5 * t, order=1, teach=10)
    >>> k.posteriori[-1]          # value and slope per sample at the last sample

- lowpass(x, ...) -> LowPassResult; LowPassFilter for repeated runs; lowpass_many for batches.
- kalman(x, ...) -> KalmanResult; KalmanFilter for streaming (update, filter, predict, reset);
  kalman_many for batches.

Every result equals the C++ components' to the last bit. Runs release the GIL; Ctrl-C cancels.
"""

import sys

from . import _zembrol
from ._kalman import KalmanFilter, kalman, kalman_many
from ._results import ClippingWarning, KalmanResult, LowPassResult, Peak, Peaks
from ._spectral import LowPassFilter, lowpass, lowpass_many

__version__ = _zembrol.__version__

# Dask's workers unpickle results without importing zembrol.dask: where Dask is loaded already (every
# worker), the results' true sizes are registered here, at no cost; plain zembrol never loads Dask.
if "dask.sizeof" in sys.modules:
    from ._results import register_sizeof as _register_sizeof

    _register_sizeof(sys.modules["dask.sizeof"].sizeof)
    del _register_sizeof
del sys

__all__ = [
    "ClippingWarning",
    "KalmanFilter",
    "KalmanResult",
    "LowPassFilter",
    "LowPassResult",
    "Peak",
    "Peaks",
    "kalman",
    "kalman_many",
    "lowpass",
    "lowpass_many",
    "__version__",
]
