"""Draws the pictures of docs/real-data.md from the recordings Debian ships (python3-statsmodels,
python3-scipy), with zembrol's Python plots.

    PYTHONPATH=build/python python3 scripts/real-data-pictures.py docs/images
"""

import sys
import warnings

import matplotlib

matplotlib.use("Agg")
import matplotlib.dates  # noqa: E402
import matplotlib.pyplot as plt  # noqa: E402
import numpy as np  # noqa: E402
import statsmodels.api as sm  # noqa: E402

import zembrol  # noqa: E402

out = sys.argv[1] if len(sys.argv) > 1 else "docs/images"
warnings.simplefilter("ignore", zembrol.ClippingWarning)
warnings.simplefilter("ignore", DeprecationWarning)
WEEK = 7 * 86400

# A trending, gapped series: weekly CO2 at Mauna Loa, 59 weeks missing.
co2 = sm.datasets.co2.load_pandas().data["co2"]
common = dict(mode="lowpass", cutoff=1 / (26 * WEEK), nan_policy="interpolate")
mean = zembrol.lowpass(co2, **common)
linear = zembrol.lowpass(co2, detrend="linear", **common)
fig, axes = plt.subplots(1, 2, figsize=(11, 3.8), layout="constrained")
for a, part, title in ((axes[0], slice(0, 104), "first two years"), (axes[1], slice(-104, None), "last two years")):
    t = co2.index[part]
    a.plot(t, linear.input[part], color="#1f77b4", alpha=0.5, lw=1, label="weekly CO2 (gaps filled)")
    a.plot(t, mean.output[part], color="#d62728", lw=1.6, label='detrend="mean" (today)')
    a.plot(t, linear.output[part], color="#ff7f0e", lw=1.8, label='detrend="linear"')
    filled = np.flatnonzero(linear.missing[part])
    a.plot(t[filled], linear.input[part][filled], "x", color="#9467bd", ms=5, label="filled week")
    a.set_title(f"Mauna Loa CO2, {title}: low-pass at 26 weeks", loc="left", fontsize="medium")
    a.set_ylabel("ppm")
    a.xaxis.set_major_locator(matplotlib.dates.YearLocator())
    a.xaxis.set_minor_locator(matplotlib.dates.MonthLocator(bymonth=(4, 7, 10)))
axes[0].legend(loc="upper left", fontsize="small")
fig.savefig(f"{out}/real-data-co2.png", dpi=90)
plt.close(fig)

# A spiky series: the ECG that scipy bundles (360 Hz); the default clipping takes its R peaks.
try:
    from scipy.datasets import electrocardiogram

    ecg = electrocardiogram()
except ImportError:
    from scipy.misc import electrocardiogram

    ecg = electrocardiogram()
ecg = ecg[:1800]
clipped = zembrol.lowpass(ecg, fs=360.0)
kept = zembrol.lowpass(ecg, fs=360.0, overshoot=False)
fig, a = plt.subplots(figsize=(11, 3.6), layout="constrained")
t = np.arange(ecg.size) / 360.0
a.plot(t, ecg, color="#8c8c8c", lw=1, label="ECG as recorded")
a.plot(t, kept.output, color="#ff7f0e", lw=1.2, label="overshoot=False: output of mode \"noise\"")
a.plot(t, clipped.input, color="#d62728", lw=1.2,
       label=f"after the default clipping ({clipped.clipped_count} of {ecg.size} samples changed)")
a.set(xlabel="second", ylabel="mV", ylim=(-1.1, 2.6))
a.set_title("A spiky series: the clipping is made visible (r.clipped, ClippingWarning)", loc="left",
            fontsize="medium")
a.legend(loc="upper right", fontsize="small", ncols=3)
fig.savefig(f"{out}/real-data-ecg.png", dpi=90)
plt.close(fig)

# A periodic series: yearly sunspot numbers; the table of periods with its artefacts marked.
years = sm.datasets.sunspots.load_pandas().data["SUNACTIVITY"].to_numpy()
sun = zembrol.lowpass(years, overshoot=False)
axes = sun.plot()
axes[0].figure.set_size_inches(11, 8)
axes[0].figure.savefig(f"{out}/real-data-sunspots.png", dpi=90)
plt.close("all")
print(sun.peaks)
