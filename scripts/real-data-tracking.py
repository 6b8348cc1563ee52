"""Draws the picture of docs/real-data.md's "Tracking a series": monthly CO2 at Mauna Loa
(python3-statsmodels), its trend and slope tracked by zembrol.kalman, and a forecast of the last 24
months with its 90 % interval against the months held out.

Usage: PYTHONPATH=build/python python3 scripts/real-data-tracking.py docs/images
"""

import pathlib
import sys

import matplotlib

matplotlib.use("Agg")
import matplotlib.pyplot as plt  # noqa: E402
import numpy as np  # noqa: E402
from statsmodels.datasets import co2  # noqa: E402

import zembrol  # noqa: E402

out = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else ".")
monthly = co2.load_pandas().data["co2"].resample("MS").mean()  # 526 months, 5 of them without data
held = 24
known = monthly[:-held]
k = zembrol.kalman(known, order=2, teach=60, dt=1 / 12, missing="predict", forecast=held, level=0.9)
track = k.to_pandas()
ready = track[track.ready]
future = monthly.index[-held:]
truth = monthly[-held:]
inside = ((truth >= k.forecast_lower[:, 0]) & (truth <= k.forecast_upper[:, 0])).mean()

fig, (value, slope) = plt.subplots(2, 1, figsize=(10, 7), sharex=True, gridspec_kw={"height_ratios": [3, 2]})
value.plot(known.index, known, color="0.55", lw=0.8, label="monthly mean CO2")
value.plot(ready.index, ready.post0, color="#1f77b4", lw=1.6, label="tracked value (order 2, teach 60)")
value.fill_between(future, k.forecast_lower[:, 0], k.forecast_upper[:, 0], color="#1f77b4", alpha=0.2, lw=0,
                   label="90 % interval of the forecast")
value.plot(future, k.forecast[:, 0], color="#1f77b4", lw=1.6, ls="--", label="forecast, 24 months")
value.plot(future, truth, "o", color="#d62728", ms=3, label=f"held-out months ({inside:.0%} inside)")
value.set(ylabel="CO2 (ppm)", title="Mauna Loa CO2: tracked, and the last 24 months forecast")
value.legend(loc="upper left", fontsize="small")
inset = value.inset_axes([0.6, 0.06, 0.38, 0.42])
recent = monthly.index >= "1996-01-01"
inset.plot(monthly.index[recent], monthly[recent], color="0.55", lw=0.8)
inset.plot(track.index[track.index >= "1996-01-01"], track.post0[track.index >= "1996-01-01"], color="#1f77b4")
inset.fill_between(future, k.forecast_lower[:, 0], k.forecast_upper[:, 0], color="#1f77b4", alpha=0.2, lw=0)
inset.plot(future, k.forecast[:, 0], color="#1f77b4", ls="--")
inset.plot(future, truth, "o", color="#d62728", ms=2.5)
inset.tick_params(labelsize="x-small")
# While the gain adapts (the first order + teach months) the slope swings widely: drawn from then on.
taught = track.iloc[2 + 60:]
slope.plot(taught.index, taught.post1, color="#9467bd", lw=1.2)
slope.set(ylabel="slope (ppm per year)", title="Its slope, per year (dt = 1/12), once the gain has stopped adapting")
slope.axhline(0, color="0.7", lw=0.6)
fig.tight_layout()
fig.savefig(out / "real-data-co2-tracking.png", dpi=100)
print(f"slope at the end {k.posteriori[-1, 1]:.2f} ppm/year; {inside:.0%} of the held-out months inside")
