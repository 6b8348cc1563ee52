"""The peer of WindowRun: scipy's Savitzky-Golay FIR (savgol_coeffs, then lfilter), the least-squares
polynomial of order n over the last w samples evaluated at the newest one, on a series of 2^15 samples.
Prints one line per case, best of the repetitions:

    savgol n=N w=W ns_per_sample=X
"""
import argparse
import time

import numpy as np
from scipy.signal import lfilter, savgol_coeffs


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--repetitions", type=int, default=5)
    args = parser.parse_args()
    rng = np.random.default_rng(2)
    x = np.sin(0.01 * np.arange(1 << 15)) + rng.normal(0, 0.1, 1 << 15)
    for n in (0, 2, 5, 10):
        for w in (10, 100, 1000):
            w = max(w, n + 1)
            best = float("inf")
            for _ in range(args.repetitions):
                start = time.perf_counter()
                # pos = w - 1: the fit's value at the newest sample, as the filter's a-posteriori value.
                taps = savgol_coeffs(w, n, pos=w - 1, use="dot")[::-1]
                y = lfilter(taps, 1.0, x)
                best = min(best, time.perf_counter() - start)
            assert np.isfinite(y[-1])
            print(f"savgol n={n} w={w} ns_per_sample={best / len(x) * 1e9:.1f}", flush=True)


if __name__ == "__main__":
    main()
