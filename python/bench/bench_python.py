"""Speed of the Python module against the C++ API on the same series.

    PYTHONPATH=build/python /usr/bin/python3 python/bench/bench_python.py [--build build] [--repeats 15]

- lowpass at 2^16 .. 2^22 bins (samples = bins / 2, default settings): zembrol.lowpass and
  LowPassFilter.run, whole calls (conversion, run, result arrays), against TLowPassFilter::Execute
  on a warm component (python_bench_cpp, as spectral/bench times it).
- kalman on 10^6 samples, order 2: zembrol.kalman against AddInputData(samples, posteriori, priori).
- lowpass_many of 10,000 series of 1,000 samples: on every core against workers=1, and the same
  batch run in C++ threads (python_bench_cpp lowpass-batch), to tell the module from the component.
- Ctrl-C: time from SIGINT to KeyboardInterrupt during a long lowpass.

Medians of the repeats; C++ and Python runs alternate in rounds, so that a change of the machine's
load shows in both. The load average is printed with the figures.
"""

import argparse
import os
import pathlib
import signal
import statistics
import subprocess
import sys
import tempfile
import textwrap
import time

import numpy as np

import zembrol


CPU_TIME = False  # --cpu-time: the calling thread's CPU time instead of the wall clock


def median_ms(fn, repeats):
    clock = time.thread_time if CPU_TIME else time.perf_counter
    fn()  # warm: the filter kept between calls is sized by the first run
    times = []
    for _ in range(repeats):
        start = clock()
        # Held until the clock is read: dropping a call's result (10,000 of them for a batch) is the
        # caller's business, not the call's, and would otherwise fall inside the timed statement.
        result = fn()
        times.append((clock() - start) * 1000)
        del result
    return statistics.median(times)


def cpp_ms(tool, kind, x, repeats, *extra):
    with tempfile.NamedTemporaryFile(suffix=".bin") as f:
        np.ascontiguousarray(x, dtype=np.float64).tofile(f.name)
        command = [tool, kind, f.name, str(repeats)] + [str(e) for e in extra] + (["cpu"] if CPU_TIME and not extra else [])
        out = subprocess.run(command, check=True, capture_output=True, text=True).stdout
    return float(out.split()[0])


def interleaved(rounds, *measures):
    """Each measure run once per round, alternately; the median of the rounds' figures for each."""
    figures = [[] for _ in measures]
    for _ in range(rounds):
        for i, m in enumerate(measures):
            figures[i].append(m())
    return [statistics.median(f) for f in figures]


def series(n, seed=0):
    rng = np.random.default_rng(seed)
    t = np.arange(n)
    return np.sin(2 * np.pi * t / 128) + 0.5 * rng.standard_normal(n)


def interrupt_latency_ms(samples):
    child_code = textwrap.dedent(f"""
        import time, numpy as np, zembrol
        x = np.random.default_rng(0).standard_normal({samples})
        zembrol.lowpass(x)
        print("started", flush=True)
        try:
            while True:
                zembrol.lowpass(x)
        except KeyboardInterrupt:
            print(time.monotonic(), flush=True)
    """)
    child = subprocess.Popen([sys.executable, "-c", child_code], stdout=subprocess.PIPE, text=True)
    child.stdout.readline()
    time.sleep(0.5)
    sent = time.monotonic()
    child.send_signal(signal.SIGINT)
    caught = float(child.stdout.readline())
    child.wait()
    return (caught - sent) * 1000


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--build", default="build", help="CMake build directory (with ZEMBROL_BUILD_BENCH=ON)")
    parser.add_argument("--repeats", type=int, default=15)
    parser.add_argument("--rounds", type=int, default=3)
    parser.add_argument("--threads", type=int, help="ZEMBROL_THREADS for both sides (1: no worker threads)")
    parser.add_argument("--cpu-time", action="store_true",
                        help="time the calling thread's CPU time (with --threads 1: immune to other load)")
    parser.add_argument("--skip-batch", action="store_true", help="leave out lowpass_many and Ctrl-C")
    parser.add_argument("--min-log2", type=int, default=16)
    parser.add_argument("--max-log2", type=int, default=22)
    args = parser.parse_args()
    global CPU_TIME
    CPU_TIME = args.cpu_time
    if args.threads:
        os.environ["ZEMBROL_THREADS"] = str(args.threads)  # read when the first run starts its pool
    tool = str(pathlib.Path(args.build) / "python" / "bench" / "python_bench_cpp")
    cores = len(os.sched_getaffinity(0))
    print(f"zembrol {zembrol.__version__}, numpy {np.__version__}, {cores} usable cores, "
          f"ZEMBROL_THREADS={os.environ.get('ZEMBROL_THREADS', 'unset')}, "
          f"load average {os.getloadavg()[0]:.1f} at the start")

    print("\nlowpass, noise mode, default settings; ms per call (median). C++: Execute on a warm component,")
    print("and on a new one (its arrays allocated and first touched); ratios: Python / C++ warm (fresh)")
    print(f"{'bins':>6} {'C++ warm':>9} {'C++ new':>8} {'lowpass':>8} {'ratio':>13} {'LowPassFilter.run':>18} {'ratio':>6}")
    for log2 in range(args.min_log2, args.max_log2 + 1):
        bins = 2**log2
        x = series(bins // 2)
        f = zembrol.LowPassFilter()
        reps = max(5, args.repeats * 2**18 // bins) if bins > 2**18 else args.repeats
        warm, fresh, fn, obj = interleaved(args.rounds, lambda: cpp_ms(tool, "lowpass", x, reps),
                                           lambda: cpp_ms(tool, "lowpass-fresh", x, reps),
                                           lambda: median_ms(lambda: zembrol.lowpass(x), reps),
                                           lambda: median_ms(lambda: f.run(x), reps))
        print(f"{'2^%d' % log2:>6} {warm:9.2f} {fresh:8.2f} {fn:8.2f} {fn / warm:6.3f} ({fn / fresh:.3f}) "
              f"{obj:18.2f} {obj / warm:6.3f}")

    x = np.cumsum(series(10**6, seed=1))
    cpp, fresh, py = interleaved(args.rounds, lambda: cpp_ms(tool, "kalman", x, args.repeats),
                                 lambda: cpp_ms(tool, "kalman-fresh", x, args.repeats),
                                 lambda: median_ms(lambda: zembrol.kalman(x, order=2), args.repeats))
    print(f"\nkalman, 10^6 samples, order 2, recursive, ms per call: C++ AddInputData into the same arrays {cpp:.2f}, "
          f"into new ones {fresh:.2f}; zembrol.kalman {py:.2f}; ratio {py / cpp:.3f} ({py / fresh:.3f})")

    if args.skip_batch:
        return
    batch = [series(1000, seed=s) for s in range(10_000)]
    one, every = interleaved(args.rounds, lambda: median_ms(lambda: zembrol.lowpass_many(batch, workers=1), 3),
                             lambda: median_ms(lambda: zembrol.lowpass_many(batch), 3))
    print(f"\nlowpass_many, 10,000 series of 1,000 samples: workers=1 {one:.0f} ms, all {cores} cores {every:.0f} ms, "
          f"speed-up {one / every:.1f} (target {0.6 * cores:.1f})")
    flat = np.concatenate(batch)
    cpp_one, cpp_every = interleaved(args.rounds, lambda: cpp_ms(tool, "lowpass-batch", flat, 3, 1000, 1),
                                     lambda: cpp_ms(tool, "lowpass-batch", flat, 3, 1000, cores))
    print(f"the same batch in C++ threads (a filter and a TSingleThreadScope each, results copied out): "
          f"1 thread {cpp_one:.0f} ms, {cores} threads {cpp_every:.0f} ms, speed-up {cpp_one / cpp_every:.1f}")

    latencies = [interrupt_latency_ms(2**20) for _ in range(5)]
    print(f"\nCtrl-C during lowpass at 2^21 bins: KeyboardInterrupt after {statistics.median(latencies):.1f} ms "
          f"(median of 5; max {max(latencies):.1f})")
    print(f"\nload average {os.getloadavg()[0]:.1f} at the end")


if __name__ == "__main__":
    main()
