"""What a call leaves behind: a result's arrays are its own, and memory goes back on every way out."""

import subprocess
import sys
import textwrap
import weakref

import numpy as np
import pytest

import zembrol
from conftest import assert_same_bits


def _arrays(result):
    return {name: a for name in dir(result) if not name.startswith("_")
            and isinstance(a := getattr(result, name, None), np.ndarray)}


_SERIES = [np.random.default_rng(21).standard_normal(1000) for _ in range(4)]
_CALLS = {
    "lowpass": lambda: [zembrol.lowpass(s) for s in _SERIES],
    "LowPassFilter.run": lambda f=zembrol.LowPassFilter(): [f.run(s) for s in _SERIES],
    "lowpass_many": lambda: zembrol.lowpass_many(_SERIES, workers=1),
    "lowpass_many on 3": lambda: zembrol.lowpass_many(_SERIES, workers=3),
    "kalman": lambda: [zembrol.kalman(s) for s in _SERIES],
    "kalman_many": lambda: zembrol.kalman_many(_SERIES, workers=1),
    "kalman_many on 3": lambda: zembrol.kalman_many(_SERIES, workers=3),
}


@pytest.mark.parametrize("call", list(_CALLS))
def test_a_results_arrays_die_with_it_and_no_later_call_shows_through_them(call):
    run = _CALLS[call]
    results = run()
    refs = [weakref.ref(a) for r in results for a in _arrays(r).values()]
    finalized = []
    weakref.finalize(_arrays(results[0])["output" if "output" in _arrays(results[0]) else "posteriori"],
                     finalized.append, True)
    del results
    assert all(r() is None for r in refs), "an array of a dropped result is still alive"
    assert finalized == [True]
    later = run()
    assert not any(r() is not None for r in refs)
    # An array changed in place before its result is dropped changes nothing of a later result.
    for r in later:
        for name, a in _arrays(r).items():
            if a.size % 2 == 0 and a.size > 0:
                a.shape = (2, a.size // 2)
    del r, a
    again, expected = run(), run()
    for r, e in zip(again, expected):
        for name, a in _arrays(r).items():
            assert a.shape == _arrays(e)[name].shape, name
            assert_same_bits(a, _arrays(e)[name], name)


_RESIDENT = """
import os, signal, numpy as np, zembrol
def resident():
    return int(open("/proc/self/statm").read().split()[1]) * os.sysconf("SC_PAGE_SIZE")
"""


def _child(code):
    """Runs `code` in a fresh interpreter (the resident size of this one is the other tests'), and
    returns what it printed."""
    return subprocess.run([sys.executable, "-c", _RESIDENT + textwrap.dedent(code)], check=True,
                          capture_output=True, text=True, timeout=300).stdout




@pytest.mark.parametrize("stop", ["raise", "sigint"])
def test_a_cancelled_long_run_gives_its_memory_back(stop):
    # 2**22 bins (about 400 MB of working memory): above what zembrol.lowpass keeps between calls.
    out = _child(f"""
    x = np.random.default_rng(1).standard_normal(2**21)
    zembrol.lowpass(x[:1000])
    before = resident()
    def progress(percent):
        if percent > 10:
            if "{stop}" == "raise":
                raise RuntimeError("stop")
            signal.raise_signal(signal.SIGINT)
    try:
        zembrol.lowpass(x, progress=progress)
    except (RuntimeError, KeyboardInterrupt):
        pass
    else:
        raise SystemExit("the run was not cancelled")
    print(before, resident())
    """)
    before, after = map(int, out.split())
    assert after - before < 100 * 2**20, f"{(after - before) / 2**20:.0f} MiB still resident after the run"


def test_a_dropped_kalman_result_gives_its_memory_back():
    # 2**21 samples at order 10: two arrays of 176 MiB.
    out = _child("""
    x = np.random.default_rng(2).standard_normal(2**21)
    zembrol.kalman(x[:1000], order=10)
    before = resident()
    r = zembrol.kalman(x, order=10)
    held = resident()
    del r
    print(before, held, resident())
    """)
    before, held, after = map(int, out.split())
    assert held - before > 300 * 2**20
    assert after - before < 50 * 2**20, f"{(after - before) / 2**20:.0f} MiB still resident after del"


@pytest.mark.parametrize("kind", ["broadcast", "memmap"])
def test_a_series_too_long_is_refused_before_it_is_converted(tmp_path, kind):
    # 2**29 + 1 float32 samples would be 4 GiB as float64: the length alone decides, with no copy
    # (an address-space limit of 1 GiB more than the child holds turns any copy into MemoryError).
    path = tmp_path / "long.f32"
    out = _child(f"""
    import resource
    n = 2**29 + 1
    if "{kind}" == "broadcast":
        x = np.broadcast_to(np.float32(1.0), (n,))
    else:
        with open("{path}", "wb") as f:
            f.truncate(4 * n)
        x = np.memmap("{path}", dtype=np.float32, mode="r", shape=(n,))
    size = [int(l.split()[1]) * 1024 for l in open("/proc/self/status") if l.startswith("VmSize")][0]
    resource.setrlimit(resource.RLIMIT_AS, (size + 2**30, size + 2**30))
    for call in (lambda: zembrol.lowpass(x), lambda: zembrol.lowpass(x[None, :]),
                 lambda: zembrol.lowpass_many([x[:10], x])):
        try:
            call()
        except ValueError as e:
            print(e)
    """)
    lines = out.splitlines()
    assert len(lines) == 3, out
    assert "x: 536870913 samples at resolution 2 need 2147483648 spectrum bins" in lines[0]
    assert "536870913 samples at resolution 2" in lines[1]
    assert lines[2].startswith("series[1]: 536870913 samples"), lines[2]


@pytest.mark.parametrize("run", [
    lambda p: zembrol.lowpass(_SERIES[0], progress=p),
    lambda p: zembrol.LowPassFilter().run(_SERIES[0], progress=p),
    lambda p: zembrol.lowpass_many(_SERIES, progress=p),
    lambda p: zembrol.kalman_many(_SERIES, progress=p),
])
def test_numpy_booleans_are_booleans_for_progress(run, capsys):
    run(np.True_)
    assert "100%" in capsys.readouterr().err
    run(np.False_)
    assert capsys.readouterr().err == ""
