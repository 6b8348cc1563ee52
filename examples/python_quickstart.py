# Both Zembrol filters from Python, cell by cell (`# %%` cells run in Jupyter, VS Code or as a script).
# Install the module once with `sh scripts/install-python.sh`, then: python3 examples/python_quickstart.py

# %% A noisy series: two periods, a level step, a few spikes.
import numpy as np

import zembrol

rng = np.random.default_rng(1)
t = np.arange(2000)
clean = 2 * np.sin(2 * np.pi * t / 100) + np.sin(2 * np.pi * t / 25) + np.where(t >= 1200, 1.5, 0.0)
x = clean + 0.4 * rng.standard_normal(t.size)
x[[300, 301, 1500]] += [7, -6, 9]

# %% Spectral cleaning: keep the bins above the histogram's noise threshold (the default mode).
r = zembrol.lowpass(x)
print(r)
print("strongest periods (samples):", np.round(r.harmonics[:4], 1))
print(f"kept {np.count_nonzero(r.output_spectrum)} of {r.spectrum_count} bins, threshold {r.noise_threshold:.2f}")
print(f"RMS error against the clean series: input {np.std(x - clean):.3f}, output {np.std(r.output - clean):.3f}")

# %% A low-pass band instead: periods of 2 / bandwidth samples and longer pass.
smooth = zembrol.lowpass(x, mode="lowpass", bandwidth=0.1)
print("low-pass, periods of 20 samples and longer:", f"RMS {np.std(smooth.output - clean):.3f}")

# %% The same settings on many series at once, on every core, the GIL released.
batch = zembrol.lowpass_many([x[i:i + 500] for i in range(0, 1500, 100)], mode="lowpass", bandwidth=0.1)
print(len(batch), "series; first period of each:", [round(b.harmonics[0], 1) for b in batch[:5]], "...")

# %% A filter object keeps its settings (and its working memory between runs).
f = zembrol.LowPassFilter(mode="noise", noise_degree="large", resolution=3)
print(f, "->", f.run(x).spectrum_count, "bins")

# %% Sample-by-sample tracking: value and slope of a noisy ramp with a straight-line model.
ramp = 0.05 * t + 0.3 * rng.standard_normal(t.size)
k = zembrol.kalman(ramp, order=1, teach=50)
value, slope = k.posteriori[-1]
print(f"last sample: value {value:.2f} (true {0.05 * t[-1]:.2f}), slope {slope:.4f} per sample (true 0.05)")

# %% Streaming: one sample at a time, then five steps ahead without samples.
tracker = zembrol.KalmanFilter(order=2, teach=20)
for sample in ramp[:200]:
    posteriori, priori = tracker.update(sample)
print("after 200 samples:", np.round(posteriori, 4), "next:", np.round(priori[0], 3))
print("five steps ahead:", np.round(tracker.predict(5)[:, 0], 3))
