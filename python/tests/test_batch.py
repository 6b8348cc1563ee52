"""The batches' threads: what "every core" means, counted as the threads a running batch has."""

import os
import subprocess
import sys

import pytest

# The child counts its threads at the batch's first report, when every worker has started and none
# has run out of series yet; the extra threads are the batch's workers.
_COUNT_WORKERS = """
import os, sys, numpy as np, zembrol
cores = sys.argv[2]
if cores:
    os.sched_setaffinity(0, sorted(os.sched_getaffinity(0))[:int(cores)])
def threads():
    return len(os.listdir("/proc/self/task"))
before = threads()
seen = []
run = zembrol.lowpass_many if sys.argv[1] == "lowpass" else zembrol.kalman_many
workers = None if sys.argv[3] == "default" else int(sys.argv[3])
length = 4000 if sys.argv[1] == "lowpass" else 40000  # about 0.3 ms a series on one thread
run([np.random.default_rng(i).standard_normal(length) for i in range(600)], workers=workers,
    progress=lambda percent: seen.append(threads() - before) if not seen else None)
print(seen[0])
"""


@pytest.mark.skipif(not hasattr(os, "sched_getaffinity"), reason="needs CPU masks")
@pytest.mark.parametrize("run", ["lowpass", "kalman"])
def test_every_core_means_the_thread_count_or_the_usable_cores(run):
    usable = len(os.sched_getaffinity(0))
    environment = {k: v for k, v in os.environ.items() if k != "ZEMBROL_THREADS"}
    cases = [  # (ZEMBROL_THREADS, cores of the mask, workers=, expected workers)
        (None, "", "default", usable),
        ("3", "", "default", 3),
        (None, "2" if usable >= 2 else "", "default", min(usable, 2)),
        ("3", "", "5", 5),
    ]
    for threads, cores, workers, expected in cases:
        env = dict(environment)
        if threads is not None:
            env["ZEMBROL_THREADS"] = threads
        out = subprocess.run([sys.executable, "-c", _COUNT_WORKERS, run, cores, workers], env=env, check=True,
                             capture_output=True, text=True).stdout
        assert int(out) == expected, (threads, cores, workers)
