"""Shared helpers: the command line and the item-by-item C++ run, both read back exactly."""

import json
import math
import os
import struct
import subprocess

import numpy as np
import pytest

CLI = os.environ.get("ZEMBROL_CLI")
READERS = os.environ.get("ZEMBROL_LOWPASS_READERS")

MODE_IDS = {"none": 0, "lowpass": 1, "noise": 2}
DEGREE_IDS = {"small": 0, "medium": 1, "large": 2}


def need(path, what):
    if not path or not os.path.exists(path):
        pytest.fail(f"{what} not found: run the tests through ctest (scripts/test.sh), which sets it")
    return path


def bits(a):
    """The bit patterns of a float64 array, so that NaN == NaN and -0 != +0."""
    return np.ascontiguousarray(a, dtype=np.float64).view(np.uint64)


def assert_same_bits(actual, expected, what=""):
    actual = np.asarray(actual, dtype=np.float64)
    expected = np.asarray(expected, dtype=np.float64)
    assert actual.shape == expected.shape, what
    mismatch = np.flatnonzero(bits(actual) != bits(expected))
    assert mismatch.size == 0, f"{what}: first difference at {mismatch[:1]}: {actual.flat[mismatch[0]]!r} != {expected.flat[mismatch[0]]!r}"


def write_series(tmp_path, x, name="series.txt"):
    """One number per line, in the shortest form that reads back to the same double."""
    path = tmp_path / name
    path.write_text("".join(f"{repr(float(v))}\n" for v in x))
    return path


def cli_lowpass_json(tmp_path, x, settings):
    args = [need(CLI, "zembrol"), "lowpass", "--json", "--mode", settings["mode"],
            "--bandwidth", repr(settings["bandwidth"]), "--resolution", str(settings["resolution"]),
            "--overshoot" if settings["overshoot"] else "--no-overshoot",
            "--suppression", settings["suppression"], "--noise-degree", settings["noise_degree"],
            str(write_series(tmp_path, x))]
    out = subprocess.run(args, check=True, capture_output=True, text=True).stdout
    return json.loads(out)


def readers_lowpass(tmp_path, x, settings):
    """The component fed item by item and read through its item readers, as hex floats."""
    path = tmp_path / "series.hex"
    path.write_text("".join(f"{float(v).hex()}\n" for v in x))
    args = [need(READERS, "lowpass_readers"), str(MODE_IDS[settings["mode"]]), repr(settings["bandwidth"]),
            str(settings["resolution"]), str(int(settings["overshoot"])), str(DEGREE_IDS[settings["suppression"]]),
            str(DEGREE_IDS[settings["noise_degree"]]), str(path)]
    out = subprocess.run(args, check=True, capture_output=True, text=True).stdout
    fields = {}
    for line in out.splitlines():
        name, count, *values = line.split()
        if name in ("histogram", "spectrum_count", "sample_count"):
            fields[name] = np.array([int(v) for v in values], dtype=np.int64)
        else:
            fields[name] = np.array([float.fromhex(v) for v in values], dtype=np.float64)
        assert len(values) == int(count)
    return fields


def cli_kalman(x, order, mode, teach, predict=0):
    """The CSV of `zembrol kalman`: (posteriori, priori) of the samples, then those of the predictions."""
    text = "".join(f"{repr(float(v))}\n" for v in x)
    args = [need(CLI, "zembrol"), "kalman", "--order", str(order), "--mode", mode, "--teach", str(teach),
            "--predict", str(predict)]
    out = subprocess.run(args, input=text, check=True, capture_output=True, text=True).stdout
    rows = [line.split(",") for line in out.splitlines()[1:]]
    width = order + 1
    values = np.array([[float(v) for v in row[1:]] for row in rows], dtype=np.float64).reshape(len(rows), 2 * width)
    return values[:, :width], values[:, width:]


def null_to_nan(values):
    return np.array([math.nan if v is None else v for v in values], dtype=np.float64)
