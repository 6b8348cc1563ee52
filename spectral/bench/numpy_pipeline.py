#!/usr/bin/env python3
"""The work of TLowPassFilter.Execute under the default settings, written with NumPy, and its time.

The same pipeline as FftwPipeline.cpp, on the same series (BenchSeries.hpp): clip the outliers (two
sorts of the absolute first differences), remove the mean, FFT of the zero-padded series and its
amplitudes, sort of the amplitudes, histogram and noise threshold (noise mode), zero the dropped
bins, list the local maxima of the kept amplitudes, inverse FFT, add the mean back.

    python3 numpy_pipeline.py                      # 2^20 bins, noise mode, 7 timed runs
    python3 numpy_pipeline.py --log2-bins 16 --mode lowpass --runs 20
    python3 numpy_pipeline.py --plain-walk         # the clipping walk as a Python loop

Prints one line that scripts read:
    numpy_ms mode=noise bins=1048576 median=M min=A max=B runs=K clip_ms=.. fft_ms=.. ...
"""
import argparse
import math
import time

import numpy as np

SUPPRESSION = 3.0  # edMedium: threshold = median jump + 3 x spread of the jumps
BAND_WIDTH = 0.1


def bench_series(count, variant=0):
    t = np.arange(count, dtype=np.float64)
    two_pi = 6.283185307179586
    h = np.sin((t + 1048576.0 * variant) * 12.9898) * 43758.5453
    noise = h - np.floor(h) - 0.5
    x = (3.0 * np.sin(two_pi * t / 200.0) + 1.5 * np.sin(two_pi * t / 37.0)
         + 0.8 * np.sin(two_pi * t / 11.3) + 2.0 * noise)
    x[np.arange(count) % 10007 == 5003] += 25.0
    x[2 * np.arange(count) >= count] += 4.0
    return x


def clip(x, plain_walk=False):
    """Limits every jump to median + k * spread of the jumps; x is changed in place."""
    n = x.size
    if n < 3:
        return
    d = np.sort(np.abs(np.diff(x)))
    median = (n - 2) - n // 2  # position n div 2 counted from the largest difference
    m1 = d[median]
    m2 = np.sort(np.abs(d - m1))[median]
    limit = m1 + SUPPRESSION * m2
    if plain_walk:
        walk(x, limit)
        return
    if limit == 0.0:  # every jump is clipped to nothing: the series takes its first value
        x[:] = x[0]
        return
    # The walk compares each sample with its clipped predecessor, which only differs from the
    # original until the clipped series meets it again: go from one jump at or above the limit to
    # the next and walk sample by sample only while the two differ.
    jumps = np.flatnonzero(np.abs(np.diff(x)) >= limit) + 1
    done = 0
    for start in jumps:
        if start <= done:
            continue
        prev = x[start - 1]
        i = start
        while i < n:
            original = x[i]
            step = original - prev
            if abs(step) >= limit:
                x[i] = prev + limit if step > 0 else prev - limit
            prev = x[i]
            if prev == original:
                break
            i += 1
        done = i


def walk(x, limit):
    """The walk as written: one Python step per sample."""
    values = x.tolist()
    prev = values[0]
    for i, value in enumerate(values):
        if abs(value - prev) >= limit:
            values[i] = prev + limit if value - prev > 0 else prev - limit
        prev = values[i]
    x[:] = values


def threshold(amplitude, lo, hi, count):
    bins = max(20, round(math.log10(count) * 3.2 + 1))
    width = (hi - lo) / bins
    if not width > 0.0:
        return hi
    q = (amplitude - lo) / width
    index = np.where(q < bins, q, bins - 1).astype(np.int64)
    histogram = np.bincount(index, minlength=bins)
    mode = int(np.argmax(histogram))  # the lowest of equal counts
    top = int(histogram[mode])
    s = mode
    while s < bins - 1:
        s += 1
        if 100 * int(histogram[s]) < 6 * top:  # edMedium: below 6 % of the modal count
            break
    return lo + (s + 1) * width if s < bins - 1 else hi


def run(samples, count, mode, times, plain_walk=False):
    t = time.perf_counter()

    def lap(name):
        nonlocal t
        now = time.perf_counter()
        times[name] = times.get(name, 0.0) + (now - t)
        t = now

    x = samples.copy()
    clip(x, plain_walk)
    lap("clip")
    mean = x.sum() / x.size
    x -= mean
    lap("rest")
    padded = np.zeros(count)
    padded[: x.size] = x
    spectrum = np.fft.fft(padded)
    amplitude = np.abs(spectrum)
    lap("fft")
    ordered = np.sort(amplitude)
    lap("sort")
    noise_threshold = 0.0
    if mode == "noise":
        noise_threshold = threshold(amplitude, ordered[0], ordered[-1], count)
    lap("hist")
    if mode == "lowpass":
        cutoff = round(count / 2 * BAND_WIDTH)
        keep = np.zeros(count, dtype=bool)
        keep[: cutoff + 1] = True
        if cutoff > 0:
            keep[count - cutoff:] = True
    elif mode == "noise":
        keep = amplitude > noise_threshold
    else:
        keep = np.ones(count, dtype=bool)
    kept = np.where(keep, amplitude, 0.0)
    spectrum[~keep] = 0.0
    half = count // 2
    a = kept[1: half + 1]
    peaks = (a > kept[2: half + 2]) & (a >= kept[0:half])
    if mode == "noise":
        peaks &= a > noise_threshold
    bins = np.flatnonzero(peaks) + 1
    order = np.lexsort((-bins, -kept[bins]))  # strongest first, the higher bin first on ties
    harmonics = count / bins[order]
    lap("rest")
    output = np.fft.ifft(spectrum).real[: x.size] + mean
    lap("inverse")
    return output, noise_threshold, harmonics


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--log2-bins", type=int, default=20)
    parser.add_argument("--mode", choices=("none", "lowpass", "noise"), default="noise")
    parser.add_argument("--runs", type=int, default=7)
    parser.add_argument("--plain-walk", action="store_true",
                        help="clip with one Python step per sample instead of jumping between outliers")
    parser.add_argument("--distinct-series", action="store_true",
                        help="each run on another of 16 series of the same length (as the C++ --distinct_series)")
    args = parser.parse_args()
    count = 1 << args.log2_bins
    variants = [bench_series(count // 2, v) for v in range(min(16, args.runs) if args.distinct_series else 1)]
    samples = variants[0]

    run(samples, count, args.mode, {}, args.plain_walk)  # warm-up: page in NumPy's FFT and the buffers
    totals, parts = [], {}
    for i in range(args.runs):
        samples = variants[i % len(variants)]
        start = time.perf_counter()
        output, noise_threshold, harmonics = run(samples, count, args.mode, parts, args.plain_walk)
        totals.append((time.perf_counter() - start) * 1e3)
    totals.sort()
    median = totals[len(totals) // 2] if len(totals) % 2 else sum(totals[len(totals) // 2 - 1:][:2]) / 2
    part_text = " ".join(f"{name}_ms={parts.get(name, 0.0) * 1e3 / args.runs:.3f}"
                         for name in ("clip", "fft", "sort", "hist", "rest", "inverse"))
    walk_text = " walk=plain" if args.plain_walk else ""
    print(f"numpy_ms mode={args.mode}{walk_text} bins={count} median={median:.3f} min={totals[0]:.3f} "
          f"max={totals[-1]:.3f} runs={args.runs} {part_text}")
    first = harmonics[0] if harmonics.size else 0.0
    print(f"numpy_result noise_threshold={noise_threshold:.17g} harmonics={harmonics.size} "
          f"first_period={first:.17g} output0={output[0]:.17g}")


if __name__ == "__main__":
    main()
