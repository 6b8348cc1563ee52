"""Writes real recordings that Debian ships as series files for the preview's tests, one number a
line ("nan" for a missing one): the Mauna Loa CO2 weekly means (statsmodels, with gaps) and the ECG
of scipy's datasets. Exits 77 (skipped) when the modules are not installed."""
import os
import sys

try:
    import numpy as np
    from statsmodels.datasets import co2
except ImportError as e:
    print(f"real-series.py: {e}: skipped", file=sys.stderr)
    sys.exit(77)

out = sys.argv[1]
os.makedirs(out, exist_ok=True)
values = np.asarray(co2.load_pandas().data["co2"], dtype=float)
with open(os.path.join(out, "co2.txt"), "w") as f:
    f.writelines(f"{v!r}\n" for v in values)
ecg = None
# scipy.misc ships the recording; scipy.datasets would download it, which the tests never do.
try:
    import warnings

    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        from scipy.misc import electrocardiogram

        ecg = np.asarray(electrocardiogram(), dtype=float)
except Exception as e:
    print(f"real-series.py: no ECG ({e})", file=sys.stderr)
if ecg is not None:
    with open(os.path.join(out, "ecg.txt"), "w") as f:
        f.writelines(f"{v!r}\n" for v in ecg)
