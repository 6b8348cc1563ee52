"""Pictures of the results with matplotlib: the panels of ``zembrol lowpass|kalman --plot``.

matplotlib is imported here, and this module only when a ``plot`` method is called, so importing
zembrol never loads it (Debian: python3-matplotlib).
"""

import numpy as np

# The colours of the C++ pictures: matplotlib's first ones.
BLUE, ORANGE, GREEN, RED, PURPLE, GRAY = "#1f77b4", "#ff7f0e", "#2ca02c", "#d62728", "#9467bd", "#8c8c8c"
MAX_RANKS = 12


def _axes(ax, count, heights, width=11.0, height=8.0):
    """`count` axes: new ones in a figure of their own, or those given (one Axes: the first panel)."""
    if ax is None:
        import matplotlib.pyplot as plt

        fig = plt.figure(figsize=(width, height), layout="constrained")
        return fig, fig.subplot_mosaic(heights)
    try:
        given = list(ax.flat) if hasattr(ax, "flat") else list(ax)
    except TypeError:
        given = [ax]
    return given[0].figure, given


def _settings_line(name, settings):
    return name + ": " + ", ".join(f"{k} {v}" for k, v in settings.items())


def _clipped(x, clipped_input):
    """Samples that clipping moved by more than a rounding, as the C++ picture marks them."""
    x = np.asarray(x, dtype=np.float64)
    if x.shape != clipped_input.shape:
        raise ValueError(f"x: {x.shape[0] if x.ndim else 0} samples, but the result has {clipped_input.shape[0]}")
    finite = np.isfinite(x)
    span = np.ptp(x[finite]) if finite.any() else 0.0
    both_nan = np.isnan(x) & np.isnan(clipped_input)
    with np.errstate(invalid="ignore"):
        moved = np.abs(x - clipped_input) > span * 1e-9
    return np.flatnonzero(moved & ~both_nan)


def _nothing(a, what):
    """A panel that would show nothing says so, and so does a line on stderr."""
    import sys

    a.text(0.5, 0.5, f"nothing to show: {what}", ha="center", va="center", color=GRAY, transform=a.transAxes)
    a.set(xticks=[], yticks=[])
    print(f"zembrol: plot: nothing to show in the panel \"{a.get_title(loc='left')}\": {what}", file=sys.stderr)


def plot_lowpass(result, ax=None, *, x=None):
    """The four panels of a LowPassResult; see LowPassResult.plot."""
    mosaic = [["series", "series"], ["spectrum", "spectrum"], ["histogram", "periods"]]
    fig, axes = _axes(ax, 4, mosaic)
    if isinstance(axes, dict):
        axes = [axes["series"], axes["spectrum"], axes["histogram"], axes["periods"]]
    n = result.sample_count
    N = result.spectrum_count
    mode = result.settings.get("mode", "noise")
    if ax is None:
        title = _settings_line("lowpass", result.settings) + f"\n{n} samples, {N} bins"
        if mode == "noise":
            title += f", noise threshold {result.noise_threshold:.5g}"
        fig.suptitle(title, fontsize="medium")

    a = axes[0]
    t = np.arange(n)
    a.plot(t, result.input, color=BLUE, alpha=0.55, lw=1, label="series after clipping")
    a.plot(t, result.output, color=ORANGE, lw=1.8, label="filtered output")
    if x is not None:
        clipped = _clipped(x, result.input)
        if clipped.size:
            a.plot(clipped, result.input[clipped], "o", mfc="none", color=RED, ms=6,
                   label=f"clipped sample ({clipped.size})")
    a.set_title(f"Series (mode {mode})", loc="left")
    missing = np.asarray(result.missing) if result.sample_count else np.zeros(0, dtype=bool)
    if missing.any():
        filled = np.flatnonzero(missing)
        a.plot(filled, result.input[filled], "x", color=PURPLE, ms=4, label=f"filled missing value ({filled.size})")
    if not (np.isfinite(result.input).any() or np.isfinite(result.output).any()):
        _nothing(a, "no sample is a finite number" if n else "the series is empty")
    else:
        a.set(xlabel="sample", ylabel="value")
        a.legend(loc="best")
    if len(axes) < 2:
        return axes

    a = axes[1]
    half = N // 2
    k = np.arange(half + 1)
    spectrum = result.input_spectrum[: half + 1]
    kept = result.output_spectrum[: half + 1]
    positive = spectrum[spectrum > 0]
    bottom = max(positive.min(), positive.max() * 1e-6) if positive.size else 1.0
    a.semilogy(k, np.maximum(spectrum, bottom), color=BLUE, lw=1, label="input spectrum")
    shown = np.where(kept != 0, kept, np.nan)
    count = int(np.count_nonzero(result.output_spectrum))
    a.semilogy(k, shown, color=ORANGE, lw=2.2, marker="o" if count <= 200 else None, mfc="none", ms=5,
               label=f"kept bins ({count} of {N}, both halves)")
    if mode == "noise":
        a.axhline(result.noise_threshold, color=RED, ls="--", lw=1.5,
                  label=f"noise threshold {result.noise_threshold:.5g}")
    elif mode == "lowpass":
        # The filter's own rounding: nearest, an exact half to the even neighbour (as numpy rounds).
        edge = int(np.round((N // 2) * result.settings.get("bandwidth", 0.1)))
        label = f"band edge: bin {edge}" + (f" (period {N / edge:.4g} samples)" if edge else "")
        a.axvline(edge, color=RED, ls="--", lw=1.5, label=label)
    a.set_title(f"Input amplitude spectrum, bins 0..{half}", loc="left")
    if not np.isfinite(spectrum).any():
        _nothing(a, "no amplitude is a finite number (a NaN in the series makes every one NaN)")
    else:
        a.set(xlabel=f"bin k (k cycles per {N} samples)",
              ylabel="amplitude", xlim=(0, max(half, 1)))
        a.legend(loc="best")
    if len(axes) < 3:
        return axes

    a = axes[2]
    a.set_title("Amplitude histogram", loc="left")
    finite = result.input_spectrum[np.isfinite(result.input_spectrum)]
    if mode == "noise" and result.histogram.size and not finite.size:
        _nothing(a, "no amplitude is a finite number")
    elif mode == "noise" and result.histogram.size:
        bins = result.histogram.size
        lo, hi = finite.min(), finite.max()
        width = (hi - lo) / bins
        if width > 0 and result.noise_threshold < hi:
            marked = int(np.clip(round((result.noise_threshold - lo) / width) - 1, 0, bins - 1))
        else:
            marked = bins - 1
        colors = [RED if b == marked else BLUE for b in range(bins)]
        a.bar(lo + width * np.arange(bins), result.histogram, width=width * 0.95, align="edge", color=colors,
              log=True)
        a.bar([np.nan], [np.nan], color=BLUE, label="spectrum bins per amplitude range")
        a.bar([np.nan], [np.nan], color=RED,
              label=f"threshold's bin ({marked + 1} of {bins}), upper edge {result.noise_threshold:.5g}")
        a.set(xlabel="amplitude", ylabel="bins (count)")
        a.legend(loc="best")
    else:
        a.text(0.5, 0.5, "the histogram is made in noise mode", ha="center", va="center", color=GRAY,
               transform=a.transAxes)
        a.set(xticks=[], yticks=[])
    if len(axes) < 4:
        return axes

    a = axes[3]
    ranks = min(len(result.harmonics), MAX_RANKS)
    title = "Dominant periods"
    if len(result.harmonics) > ranks:
        title += f" (first {ranks} of {len(result.harmonics)})"
    a.set_title(title, loc="left")
    if ranks:
        periods = result.harmonics[:ranks]
        bins = np.rint(N / periods).astype(np.int64)
        amplitudes = np.where((bins >= 0) & (bins < N), result.output_spectrum[np.clip(bins, 0, N - 1)], 0.0)
        # Artefacts apart from cycles: a period longer than the record, a side lobe of a stronger peak.
        peaks = result.peaks[:ranks]
        artefact = np.array([p.longer_than_record or p.sidelobe_of is not None for p in peaks], dtype=bool)
        colors = [GRAY if f else GREEN for f in artefact]
        bars = a.bar(np.arange(1, ranks + 1), amplitudes, color=colors)
        for bar, flagged in zip(bars, artefact):
            if flagged:
                bar.set_hatch("//")
        labels = []
        for p in peaks:
            tag = " >rec" if p.longer_than_record else (f" sl{p.sidelobe_of + 1}" if p.sidelobe_of is not None else "")
            labels.append(f"{p.period:.4g}{tag}")
        a.bar_label(bars, labels=labels, fontsize="small")
        if artefact.any():
            from matplotlib.patches import Patch

            a.legend(handles=[Patch(color=GREEN, label="cycle"),
                              Patch(facecolor=GRAY, hatch="//",
                                    label="artefact: >rec longer than the record, slR side lobe of rank R")],
                     loc="best", fontsize="small")
        a.set(xlabel="rank (label: period in samples)", ylabel="amplitude", xticks=np.arange(1, ranks + 1))
        a.margins(y=0.15)
    elif not np.isfinite(result.input_spectrum).any() and N:
        _nothing(a, "no harmonic: every amplitude is NaN")
    else:
        a.text(0.5, 0.5, "no harmonic found", ha="center", va="center", color=GRAY, transform=a.transAxes)
        a.set(xticks=[], yticks=[])
    return axes


def plot_kalman(result, ax=None, *, x=None, predicted=None):
    """The panels of a KalmanResult; see KalmanResult.plot."""
    order = result.posteriori.shape[1] - 1 if result.posteriori.ndim == 2 else 0
    names = ["value", "slope", "curvature"][: min(order, 2) + 1]
    mosaic = [[name] for name in names]
    fig, axes = _axes(ax, len(names), mosaic, height=3.0 + 2.2 * len(names))
    if isinstance(axes, dict):
        axes = [axes[name] for name in names]
        for a in axes[1:]:
            a.sharex(axes[0])
        for a in axes[:-1]:
            a.tick_params(labelbottom=False)  # the panels share the lowest one's sample axis
    post = result.posteriori
    prio = result.priori
    ready = getattr(result, "ready", None)
    if ready is not None and not ready.all():
        # The rows without an estimate read 0: left out, they do not stretch the axes.
        post = np.where(ready[:, None], post, np.nan)
        prio = np.where(ready[:, None], prio, np.nan)
    samples = len(post)
    lower = upper = None
    if predicted is None and getattr(result, "forecast", None) is not None:
        predicted, lower, upper = result.forecast, result.forecast_lower, result.forecast_upper
    if predicted is not None:
        predicted = np.asarray(predicted, dtype=np.float64).reshape(-1, order + 1)
        post = np.vstack([post, predicted])
    lines = len(post)
    t = np.arange(lines)
    if ax is None:
        title = _settings_line("kalman", result.settings) + f"\n{samples} samples"
        if lines > samples:
            title += f", {lines - samples} steps predicted"
        fig.suptitle(title, fontsize="medium")

    def shade(a):
        if lines > samples:
            a.axvspan(samples - 0.5, lines - 0.5, color=GRAY, alpha=0.16, lw=0,
                      label=f"prediction ({lines - samples} steps)")

    a = axes[0]
    shade(a)
    if x is not None:
        xs = np.asarray(x, dtype=np.float64)
        if xs.size <= 300:
            a.plot(np.arange(xs.size), xs, "o", color=GRAY, ms=3, label="samples")
        else:
            a.plot(np.arange(xs.size), xs, color=GRAY, lw=1, alpha=0.8, label="samples")
    # The a-priori value predicts the next sample: it is drawn there.
    a.plot(np.arange(1, len(prio) + 1), prio[:, 0], color=ORANGE, lw=1.4, ls="--",
           label="a-priori value (for the next sample)")
    a.plot(t, post[:, 0], color=BLUE, lw=1.8, label="a-posteriori value")
    if lower is not None:
        level = getattr(result, "level", None)
        a.fill_between(t[samples:], lower[:, 0], upper[:, 0], color=BLUE, alpha=0.18, lw=0,
                       label=f"{level:.0%} interval" if level else "interval")
    a.set_title("Value", loc="left")
    a.set(ylabel="value")
    a.legend(loc="best")
    per = "per sample" if getattr(result, "dt", 1.0) == 1.0 else "per unit of time"  # dt= rescaled them
    for index, (label, unit, color) in enumerate(
            [("First derivative", per, BLUE), ("Second derivative", per + " squared", PURPLE)], 1):
        if index >= len(axes) or index > order:
            break
        a = axes[index]
        shade(a)
        a.plot(t, post[:, index], color=color, lw=1.5)
        a.set_title(label, loc="left")
        a.set(ylabel=unit)
    axes[min(len(axes), len(names)) - 1].set_xlabel("sample")
    return axes
