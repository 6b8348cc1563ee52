"""Speed of the Python module against the C++ API on the same series.

    PYTHONPATH=build/python /usr/bin/python3 python/bench/bench_python.py [--build build] [--repeats 15]

- lowpass at 2^16 .. 2^22 bins (samples = bins / 2, default settings): zembrol.lowpass and
  LowPassFilter.run, whole calls (conversion, run, result arrays), against TLowPassFilter::Execute
  on a warm component (python_bench_cpp, as spectral/bench times it).
- kalman on 10^6 samples, order 2: zembrol.kalman against AddInputData(samples, posteriori, priori).
- lowpass_many of 10,000 series of 1,000 samples: on every core against workers=1, and the same
  batch run in C++ threads (python_bench_cpp lowpass-batch), to tell the module from the component.
- kalman_many of 10,000 series of 1,000 samples, order 2: series per second on every core against
  workers=1, and against a loop of zembrol.kalman calls.
- Ctrl-C: time from SIGINT to KeyboardInterrupt during a long lowpass.

lowpass: C++ and Python calls alternate in blocks of --repeats calls (the C++ ones in one
python_bench_cpp lowpass-serve process), --pairs times, and each Python block is set against the
C++ block beside it: the median of those ratios is what a change of the machine's load moves
least. kalman and the batch: medians of the repeats, C++ and Python runs alternating in rounds.
The load average is printed with the figures.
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


WALL, THREAD, PROCESS = 0, 1, 2  # the clocks of a call: wall, calling thread's CPU, whole process's CPU
CLOCK, CLOCK_NAME = WALL, "wall clock"


def clocks():
    return time.perf_counter(), time.thread_time(), time.process_time()


def python_block(fn, repeats):
    """Medians of the three clocks over `repeats` calls, after an untimed one (as the C++ blocks)."""
    fn()
    figures = []
    for _ in range(repeats):
        start = clocks()
        result = fn()
        end = clocks()
        del result  # after the clocks: dropping a result is the caller's business
        figures.append([(e - s) * 1000 for s, e in zip(start, end)])
    return [statistics.median(f) for f in zip(*figures)]


class CppServer:
    """python_bench_cpp lowpass-serve on a series: blocks of C++ calls on request, in one process,
    so that they alternate with Python's calls block by block."""

    def __init__(self, tool, x):
        self._file = tempfile.NamedTemporaryFile(suffix=".bin")
        np.ascontiguousarray(x, dtype=np.float64).tofile(self._file.name)
        self._process = subprocess.Popen([tool, "lowpass-serve", self._file.name], stdin=subprocess.PIPE,
                                         stdout=subprocess.PIPE, text=True)

    def block(self, kind, repeats):
        self._process.stdin.write(f"{kind} {repeats}\n")
        self._process.stdin.flush()
        values = [float(v) for v in self._process.stdout.readline().split()]
        if len(values) != 3 * repeats:
            raise RuntimeError(f"python_bench_cpp lowpass-serve answered {values!r} to {kind} {repeats}")
        return [statistics.median(values[c::3]) for c in range(3)]

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self._process.stdin.close()
        self._process.wait()
        self._file.close()


def paired(pairs, measures):
    """Each measure once per pair, in turn (the order reversed every other pair, so that no measure
    always follows the same one); every block's figures, by measure."""
    blocks = {kind: [] for kind in measures}
    order = list(measures)
    for p in range(pairs):
        for kind in (order if p % 2 == 0 else order[::-1]):
            blocks[kind].append(measures[kind]())
    return blocks


def pair_ratios(blocks, references, clock):
    """Median and quartiles of the ratios of each block to the reference block of its pair."""
    ratios = sorted(b[clock] / r[clock] for b, r in zip(blocks, references))
    quartiles = statistics.quantiles(ratios, n=4) if len(ratios) > 1 else ratios * 3
    return statistics.median(ratios), quartiles[0], quartiles[2]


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
    parser.add_argument("--rounds", type=int, default=3, help="rounds of the kalman and batch figures")
    parser.add_argument("--pairs", type=int, default=20,
                        help="pairs of C++ and Python blocks of --repeats calls each, per size of lowpass")
    parser.add_argument("--threads", type=int, help="ZEMBROL_THREADS for both sides (1: no worker threads)")
    parser.add_argument("--cpu-time", action="store_true",
                        help="time the calling thread's CPU time (with --threads 1: immune to other load)")
    parser.add_argument("--skip-batch", action="store_true", help="leave out lowpass_many, kalman_many and Ctrl-C")
    parser.add_argument("--min-log2", type=int, default=16)
    parser.add_argument("--max-log2", type=int, default=22)
    args = parser.parse_args()
    if not os.environ.get("ZEMBROL_RECORDING"):
        # What it prints is kept in bench/results/DATE-python.txt (bench/record.sh).
        record = pathlib.Path(__file__).resolve().parents[2] / "bench" / "record.sh"
        os.execv("/bin/sh", ["sh", str(record), "python", sys.executable, "-u", *sys.argv])
    global CPU_TIME, CLOCK, CLOCK_NAME
    CPU_TIME = args.cpu_time
    if CPU_TIME:
        CLOCK, CLOCK_NAME = THREAD, "the calling thread's CPU time"
    if args.threads:
        os.environ["ZEMBROL_THREADS"] = str(args.threads)  # read when the first run starts its pool
    tool = str(pathlib.Path(args.build) / "python" / "bench" / "python_bench_cpp")
    cores = len(os.sched_getaffinity(0))
    print(f"zembrol {zembrol.__version__}, numpy {np.__version__}, {cores} usable cores, "
          f"ZEMBROL_THREADS={os.environ.get('ZEMBROL_THREADS', 'unset')}, "
          f"load average {os.getloadavg()[0]:.1f} at the start")

    print(f"\nlowpass, noise mode, default settings; {args.pairs} pairs of blocks of {args.repeats} calls, each block")
    print("after one untimed call, C++ (python_bench_cpp lowpass-serve) and Python in turn; ms per call (median")
    print(f"of the blocks' medians, {CLOCK_NAME}). C++ warm: Execute on a warm component; new: on a new one; whole:")
    print("ClearArray, AddInputData, Execute and the four long arrays copied out. ratio: the median of the pairs'")
    print("ratios to the warm Execute beside it, (low-high) the middle half of them; cpu: the same of the whole")
    print("process's CPU time (every thread's)")
    print(f"{'bins':>6} {'C++ warm':>9} {'new':>7} {'whole':>7} {'lowpass':>8} {'ratio':>18} {'cpu':>6} "
          f"{'.run':>7} {'ratio':>18} {'cpu':>6}")
    for log2 in range(args.min_log2, args.max_log2 + 1):
        bins = 2**log2
        x = series(bins // 2)
        f = zembrol.LowPassFilter()
        reps = max(3, args.repeats * 2**18 // bins) if bins > 2**18 else args.repeats
        with CppServer(tool, x) as cpp:
            blocks = paired(args.pairs, {
                "warm": lambda: cpp.block("warm", reps),
                "lowpass": lambda: python_block(lambda: zembrol.lowpass(x), reps),
                "run": lambda: python_block(lambda: f.run(x), reps),
                "fresh": lambda: cpp.block("fresh", reps),
                "whole": lambda: cpp.block("whole", reps),
            })
        time_of = {kind: statistics.median(b[CLOCK] for b in runs) for kind, runs in blocks.items()}
        columns = [f"{'2^%d' % log2:>6} {time_of['warm']:9.2f} {time_of['fresh']:7.2f} {time_of['whole']:7.2f}"]
        for kind in ("lowpass", "run"):
            ratio, low, high = pair_ratios(blocks[kind], blocks["warm"], CLOCK)
            cpu, _, _ = pair_ratios(blocks[kind], blocks["warm"], PROCESS)
            width = 8 if kind == "lowpass" else 7
            columns.append(f"{time_of[kind]:{width}.2f} {ratio:6.3f} ({low:.3f}-{high:.3f}) {cpu:6.3f}")
        print(" ".join(columns), flush=True)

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
                             lambda: median_ms(lambda: zembrol.lowpass_many(batch, workers=cores), 3))
    print(f"\nlowpass_many, 10,000 series of 1,000 samples: workers=1 {one:.0f} ms, all {cores} cores {every:.0f} ms, "
          f"speed-up {one / every:.1f} (target {0.6 * cores:.1f})")
    flat = np.concatenate(batch)
    cpp_one, cpp_every = interleaved(args.rounds, lambda: cpp_ms(tool, "lowpass-batch", flat, 3, 1000, 1),
                                     lambda: cpp_ms(tool, "lowpass-batch", flat, 3, 1000, cores))
    print(f"the same batch in C++ threads (a filter and a TSingleThreadScope each, results copied out): "
          f"1 thread {cpp_one:.0f} ms, {cores} threads {cpp_every:.0f} ms, speed-up {cpp_one / cpp_every:.1f}")

    loop, one, every = interleaved(
        args.rounds, lambda: median_ms(lambda: [zembrol.kalman(s, order=2) for s in batch], 3),
        lambda: median_ms(lambda: zembrol.kalman_many(batch, workers=1, order=2), 3),
        lambda: median_ms(lambda: zembrol.kalman_many(batch, workers=cores, order=2), 3))
    rate = lambda ms: f"{len(batch) / ms * 1000:,.0f} series/s"
    print(f"\nkalman_many, 10,000 series of 1,000 samples, order 2: workers=1 {one:.0f} ms ({rate(one)}), "
          f"all {cores} cores {every:.0f} ms ({rate(every)}), speed-up {one / every:.1f}; "
          f"a loop of zembrol.kalman {loop:.0f} ms ({rate(loop)})")

    latencies = [interrupt_latency_ms(2**20) for _ in range(5)]
    print(f"\nCtrl-C during lowpass at 2^21 bins: KeyboardInterrupt after {statistics.median(latencies):.1f} ms "
          f"(median of 5; max {max(latencies):.1f})")
    print(f"\nload average {os.getloadavg()[0]:.1f} at the end")


if __name__ == "__main__":
    main()
