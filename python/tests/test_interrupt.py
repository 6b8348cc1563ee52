"""Ctrl-C: a real SIGINT to a process in the middle of a long run raises KeyboardInterrupt there."""

import os
import signal
import subprocess
import sys
import textwrap
import time

import pytest

# The child announces the run, runs it, and prints the monotonic clock (system-wide on Linux) at
# which KeyboardInterrupt reached it, or "finished" when nothing stopped the run.
CHILD = textwrap.dedent("""
    import sys, time
    import numpy as np
    import zembrol
    x = np.random.default_rng(0).standard_normal({samples})
    run = {run}
    run()  # once before, so the timing of the interrupted run is that of a warm one
    print("started", flush=True)
    try:
        for _ in range({repeat}):
            run()
    except KeyboardInterrupt:
        print("interrupted", time.monotonic(), flush=True)
        sys.exit(0)
    print("finished", flush=True)
""")

RUNS = {
    "lowpass": ("2**20", "lambda: zembrol.lowpass(x, resolution=2)", 400),
    "LowPassFilter.run": ("2**20", "zembrol.LowPassFilter(mode='lowpass').run", 0),
    "lowpass_many": ("1000", "lambda: zembrol.lowpass_many([x] * 20000, workers=2)", 50),
    "kalman": ("10**7", "lambda: zembrol.kalman(x, order=3)", 100),
    "kalman_many": ("1000", "lambda: zembrol.kalman_many([x] * 20000, workers=2)", 50),
    # One long series: its worker stops between two chunks of it.
    "kalman_many, one series": ("2 * 10**6", "lambda: zembrol.kalman_many([x], mode='window', teach=300)", 20),
}


@pytest.mark.parametrize("name", RUNS)
def test_sigint_raises_keyboardinterrupt_in_a_long_run(name):
    samples, run, repeat = RUNS[name]
    if name == "LowPassFilter.run":
        run = "(lambda f: lambda: f(x))(zembrol.LowPassFilter(mode='lowpass').run)"
        repeat = 400
    child = subprocess.Popen([sys.executable, "-c", CHILD.format(samples=samples, run=run, repeat=repeat)],
                             stdout=subprocess.PIPE, text=True, env=os.environ)
    try:
        assert child.stdout.readline().strip() == "started"
        time.sleep(0.3)
        sent = time.monotonic()
        child.send_signal(signal.SIGINT)
        line = child.stdout.readline().split()
        assert child.wait(timeout=60) == 0
    finally:
        if child.poll() is None:
            child.kill()
    assert line and line[0] == "interrupted", line
    latency = float(line[1]) - sent
    # What a user sees is measured by python/bench; here only that the run was cut short.
    print(f"{name}: KeyboardInterrupt {latency * 1000:.1f} ms after SIGINT")
    assert latency < 5.0
