"""fields=: a result holds the arrays asked for, each equal to the bit to the full run's, and no other."""

import pickle

import numpy as np
import pytest
from dask.sizeof import sizeof

import zembrol
from conftest import assert_same_bits

LOWPASS = ("input", "output", "input_spectrum", "output_spectrum", "histogram", "harmonics", "peaks")
KALMAN = ("posteriori", "priori")


def series(count=5, seed=2):
    rng = np.random.default_rng(seed)
    return [np.sin(np.arange(n) / 9.0) + 0.4 * rng.standard_normal(n) for n in rng.integers(1, 900, count)]


# Each way of running the filters, as (name of its arrays, run(fields) -> list of results).
RUNS = {
    "lowpass": (LOWPASS, lambda f: [zembrol.lowpass(x, mode="lowpass", bandwidth=0.3, fields=f) for x in series()]),
    "lowpass 2-D": (LOWPASS, lambda f: zembrol.lowpass(np.stack([x[:50] for x in series(4, 8) if len(x) >= 50] * 2),
                                                       fields=f)),
    "lowpass_many": (LOWPASS, lambda f: zembrol.lowpass_many(series(), workers=1, mode="none", fields=f)),
    "lowpass_many threads": (LOWPASS, lambda f: zembrol.lowpass_many(series(40), workers=3, fields=f)),
    "kalman": (KALMAN, lambda f: [zembrol.kalman(x, order=2, mode="window", teach=5, fields=f) for x in series()]),
    "kalman_many": (KALMAN, lambda f: zembrol.kalman_many(series(40), workers=3, order=1, fields=f)),
}
ASKED = [("output",), ("output", "harmonics"), ("histogram", "input"), "output_spectrum", (), ("output", "peaks"),
         ("peaks",), ("posteriori",), ("priori",), "priori"]


@pytest.mark.parametrize("run", RUNS)
def test_a_result_holds_the_arrays_asked_for_and_no_other(run):
    names, call = RUNS[run]
    full = call(None)
    assert all(r.fields == names for r in full)
    for asked in ASKED:
        wanted = (asked,) if isinstance(asked, str) else asked
        if not set(wanted) <= set(names):
            continue
        kept = tuple(n for n in names if n in wanted)
        results = call(asked)
        assert len(results) == len(full)
        for r, f in zip(results, full):
            assert r.fields == kept
            for name in names:
                if name == "peaks" and name in kept:
                    assert repr(r.peaks) == repr(f.peaks)  # the table, made before its sources were dropped
                elif name in kept:
                    assert_same_bits(getattr(r, name), getattr(f, name), f"{run} {asked} {name}")
                else:
                    with pytest.raises(AttributeError, match="holds no '.*': it was made with fields="):
                        getattr(r, name)
            assert r.settings == f.settings
            if names is LOWPASS:
                assert (r.noise_threshold, r.spectrum_count, r.sample_count) == \
                    (f.noise_threshold, f.spectrum_count, f.sample_count)
            back = pickle.loads(pickle.dumps(r))
            assert back.fields == kept
            assert sizeof(r) <= sizeof(f)
            repr(r)
    # Every name is the same as none.
    assert [r.fields for r in call(names)] == [names] * len(full)


@pytest.mark.parametrize("fields, error, match", [
    (("output", "outptu"), ValueError, "fields must name some of 'input', 'output'.*got 'outptu'"),
    (("posteriori",), ValueError, "got 'posteriori'"),
    (3, TypeError, "fields must be a sequence of names"),
    ([["output"]], TypeError, "fields must be a sequence of names"),
])
def test_fields_that_name_no_array_are_refused(fields, error, match):
    for call in (lambda: zembrol.lowpass(np.ones(8), fields=fields),
                 lambda: zembrol.lowpass_many([np.ones(8)], fields=fields)):
        with pytest.raises(error, match=match):
            call()
    if fields != ("posteriori",):
        with pytest.raises(error, match=match.replace("'input', 'output'", "'posteriori', 'priori'")
                           .replace("got 'outptu'", "got 'output'")):
            zembrol.kalman(np.ones(8), fields=fields)


def test_a_kalman_result_without_arrays_still_reads():
    r = zembrol.kalman(np.ones(8), fields=())
    assert (len(r), r.fields) == (0, ())
    assert "fields=()" in repr(r)


PEAK = """
import sys, numpy as np, zembrol
kind, fields = sys.argv[1], (None if sys.argv[2] == "all" else tuple(sys.argv[2].split(",")))


def kib(line):
    # The peak and the resident size of this process, in bytes. The peak is reset first: a process
    # starts with the peak of the one that started it.
    return next(int(l.split()[1]) * 1024 for l in open("/proc/self/status") if l.startswith(line))


def mark():
    with open("/proc/self/clear_refs", "w") as f:
        f.write("5")
    return kib("VmRSS:")
rng = np.random.default_rng(1)
if kind == "kalman":
    x = rng.standard_normal(1 << 21)
    zembrol.kalman(x[:10], order=3)
    before = mark()
    r = zembrol.kalman(x, order=3, fields=fields)
else:
    xs = [rng.standard_normal(1 << 14) for _ in range(200)]
    zembrol.lowpass_many(xs[:1], workers=1, resolution=1)
    before = mark()
    r = zembrol.lowpass_many(xs, workers=1, resolution=1, fields=fields)
print(kib("VmHWM:") - before)
"""


@pytest.mark.parametrize("kind, fields, made", [
    ("kalman", "posteriori", 64e6),             # one array of 2**21 x 4, not two
    ("lowpass", "output", 200 * 8 * (1 << 14)),  # the outputs alone, not the series and spectra besides
])
def test_the_arrays_not_asked_for_are_never_made(kind, fields, made):
    import os
    import subprocess
    import sys

    def peak(asked):
        out = subprocess.run([sys.executable, "-c", PEAK, kind, asked], env=os.environ, capture_output=True,
                             text=True, check=True)
        return int(out.stdout)

    # Every array would be made and dropped: the peak would hold them all.
    assert peak(fields) < 1.5 * made < peak("all")
