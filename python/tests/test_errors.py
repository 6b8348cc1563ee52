"""Bad settings and inputs are refused with an error that names them; the components would clamp."""

import subprocess

import numpy as np
import pytest

import zembrol
from conftest import CLI, assert_same_bits, need
from zembrol import _zembrol

LOWPASS_BAD = [
    ("mode", "fast", r"mode must be one of 'none', 'lowpass', 'noise'; got 'fast'"),
    ("mode", 1, r"mode must be one of"),
    ("bandwidth", 1.5, r"bandwidth must be a number from 0 to 1; got 1\.5"),
    ("bandwidth", -0.1, r"bandwidth must be a number from 0 to 1"),
    ("bandwidth", float("nan"), r"bandwidth must be a number from 0 to 1; got nan"),
    ("bandwidth", "0.5", r"bandwidth must be a number from 0 to 1"),
    ("bandwidth", True, r"bandwidth must be a number"),
    ("resolution", 0, r"resolution must be an integer from 1 to 10; got 0"),
    ("resolution", 11, r"resolution must be an integer from 1 to 10; got 11"),
    ("resolution", 2.0, r"resolution must be an integer from 1 to 10; got 2\.0"),
    ("overshoot", 1, r"overshoot must be True or False; got 1"),
    ("suppression", "huge", r"suppression must be one of 'small', 'medium', 'large'; got 'huge'"),
    ("noise_degree", None, r"noise_degree must be one of 'small', 'medium', 'large'; got None"),
]


@pytest.mark.parametrize("setting,value,message", LOWPASS_BAD)
def test_lowpass_settings_out_of_range(setting, value, message):
    for call in (lambda: zembrol.lowpass([1.0, 2.0], **{setting: value}),
                 lambda: zembrol.lowpass_many([[1.0, 2.0]], **{setting: value}),
                 lambda: zembrol.LowPassFilter(**{setting: value})):
        with pytest.raises(ValueError, match=message):
            call()
    f = zembrol.LowPassFilter()
    with pytest.raises(ValueError, match=message):
        setattr(f, setting, value)
    assert f.settings == zembrol.LowPassFilter().settings  # a refused value leaves the setting alone


@pytest.mark.parametrize("setting,accepted,refused", [
    ("bandwidth", 1, True), ("resolution", 2, 2.0), ("overshoot", True, 1), ("overshoot", False, 0),
    ("mode", "noise", 2)])
def test_lowpass_checks_a_value_equal_to_the_last_calls(setting, accepted, refused):
    # lowpass checks the settings of a loop that repeats them once; a value equal to an accepted
    # one but of a refused type is refused all the same, and the accepted one is run again.
    x = [1.0, 2.0, 0.5]
    for _ in range(2):
        expected = zembrol.LowPassFilter(**{setting: accepted}).run(x)
        assert_same_bits(zembrol.lowpass(x, **{setting: accepted}).output, expected.output, setting)
        with pytest.raises(ValueError, match=setting):
            zembrol.lowpass(x, **{setting: refused})


KALMAN_BAD = [
    ("order", -1, r"order must be an integer from 0 to 10; got -1"),
    ("order", 11, r"order must be an integer from 0 to 10; got 11"),
    ("mode", "moving", r"mode must be one of 'recursive', 'window'; got 'moving'"),
    ("teach", -3, r"teach must be an integer from 0 to 2147483647; got -3"),
    ("teach", 2**31, r"teach must be an integer from 0 to 2147483647"),
]


@pytest.mark.parametrize("setting,value,message", KALMAN_BAD)
def test_kalman_settings_out_of_range(setting, value, message):
    with pytest.raises(ValueError, match=message):
        zembrol.kalman([1.0], **{setting: value})
    with pytest.raises(ValueError, match=message):
        zembrol.kalman_many([[1.0]], **{setting: value})
    with pytest.raises(ValueError, match=message):
        zembrol.KalmanFilter(**{setting: value})
    k = zembrol.KalmanFilter()
    with pytest.raises(ValueError, match=message):
        setattr(k, setting, value)
    assert k.settings == {"order": 2, "mode": "recursive", "teach": 0}


@pytest.mark.parametrize("x,error,message", [
    (np.array([1 + 2j]), TypeError, r"x must hold real numbers; got an array of dtype complex128"),
    (["a", "b"], TypeError, r"x must hold real numbers"),
    ([1.0, None], TypeError, r"x must hold real numbers; got an array of dtype object"),
    (3.0, ValueError, r"x must be 1-D or 2-D; got shape \(\)"),
    (np.zeros((2, 2, 2)), ValueError, r"x must be 1-D or 2-D; got shape \(2, 2, 2\)"),
])
def test_lowpass_refuses_what_is_not_a_series(x, error, message):
    with pytest.raises(error, match=message):
        zembrol.lowpass(x)


def test_other_arguments_are_checked():
    with pytest.raises(ValueError, match=r"axis must be an integer from -2 to 1; got 2"):
        zembrol.lowpass(np.zeros((2, 3)), axis=2)
    with pytest.raises(ValueError, match=r"axis must be an integer from -1 to 0; got 1"):
        zembrol.lowpass(np.zeros(3), axis=1)
    for many in (zembrol.lowpass_many, zembrol.kalman_many):
        with pytest.raises(ValueError, match=r"workers must be an integer from 1"):
            many([[1.0]], workers=0)
        with pytest.raises(ValueError, match=r"series\[1\] must be 1-D; got shape \(1, 2\)"):
            many([[1.0], [[1.0, 2.0]]])
        with pytest.raises(ValueError, match=r"series\[2\] must be 1-D; got shape \(\)"):
            many([[1.0], [], 3.0])
        with pytest.raises(TypeError, match=r"series\[0\] must hold real numbers; got an array of dtype complex128"):
            many([np.array([1 + 2j])])
        with pytest.raises(TypeError, match=r"progress must be None, True or a callable"):
            many([[1.0]], progress="yes")
        with pytest.raises(TypeError, match="positional argument"):
            many([[1.0]], 2)  # every setting is keyword-only
    with pytest.raises(TypeError, match=r"progress must be None, True or a callable"):
        zembrol.lowpass([1.0], progress="yes")
    with pytest.raises(ValueError, match=r"x must be 1-D; got shape \(2, 2\)"):
        zembrol.kalman(np.zeros((2, 2)))
    with pytest.raises(TypeError, match=r"sample must be a real number"):
        zembrol.KalmanFilter().update("1")
    with pytest.raises(ValueError, match=r"steps must be an integer from 0"):
        zembrol.KalmanFilter().predict(-1)
    with pytest.raises(TypeError, match="positional argument"):
        zembrol.lowpass([1.0], 0.5)  # every setting is keyword-only


def test_a_spectrum_above_2_to_the_30_is_refused_before_any_work():
    x = np.zeros(2**21 + 1)  # padded to 2^22, times 2^9 at resolution 10: 2^31 bins
    with pytest.raises(ValueError, match=r"x: 2097153 samples at resolution 10 need 2147483648 spectrum bins; "
                                         r"at most 2\*\*30 are supported \(lower resolution\)"):
        zembrol.lowpass(x, resolution=10)
    with pytest.raises(ValueError, match=r"series\[1\]: 2097153 samples"):
        zembrol.lowpass_many([[1.0], x], resolution=10)


def test_non_finite_samples_behave_as_the_component_documents():
    x = np.sin(np.arange(64) / 3)
    with_nan = x.copy()
    with_nan[5] = np.nan
    r = zembrol.lowpass(with_nan)
    assert np.isnan(r.output).all() and np.isnan(r.input[5])
    with_inf = x.copy()
    with_inf[5] = np.inf
    assert np.isfinite(zembrol.lowpass(with_inf).output).all()  # clipped to a finite sample
    assert not np.isfinite(zembrol.lowpass(with_inf, overshoot=False).output).any()
    assert zembrol.lowpass(with_inf, overshoot=False).histogram.sum() == 128  # still adds up to the bins


def test_out_of_memory_names_the_size_asked_for():
    """Under a limit of address space, a batch too large for it (1 GiB of results, 256 MiB allowed)
    says how much it asked for."""
    import subprocess
    import sys
    code = (
        "import resource, numpy as np, zembrol\n"
        "x = np.zeros((64, 2**18))\n"
        "size = [int(l.split()[1]) * 1024 for l in open('/proc/self/status') if l.startswith('VmSize')][0]\n"
        "resource.setrlimit(resource.RLIMIT_AS, (size + 2**28, size + 2**28))\n"
        "try:\n"
        "    zembrol.kalman_many(x, order=3)\n"
        "except MemoryError as e:\n"
        "    print(e)\n"
    )
    out = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True, timeout=120).stdout
    assert "out of memory: a result array of 1048576 values (8388608 bytes)" in out, out


def _cli_refusal(*args):
    run = subprocess.run([need(CLI, "zembrol"), *args], input="1\n2\n", capture_output=True, text=True)
    assert run.returncode != 0, args
    return run.stderr


@pytest.mark.parametrize("command, option, keyword, bounds", [
    ("lowpass", "--resolution", "resolution", _zembrol.RESOLUTION_RANGE),
    ("lowpass", "--bandwidth", "bandwidth", _zembrol.BANDWIDTH_RANGE),
    ("kalman", "--order", "order", _zembrol.ORDER_RANGE),
    ("kalman", "--teach", "teach", _zembrol.TEACH_RANGE),
])
def test_both_front_ends_take_the_ranges_of_the_components_tables(command, option, keyword, bounds):
    # Each end of the range is accepted by both, the number just past it refused by both, with that
    # range named: one table for the command line and the module.
    low, high = bounds
    step = 1 if isinstance(low, int) else 0.5
    shown = f"from {low:g} to {high:g}" if isinstance(low, float) else f"from {low} to {high}"
    run = zembrol.lowpass if command == "lowpass" else zembrol.kalman
    for value in (low, high):
        run([1.0, 2.0], **{keyword: value})
    for value in (low - step, high + step):
        with pytest.raises(ValueError, match=rf"{keyword} must be an? .*{shown}"):
            run([1.0, 2.0], **{keyword: value})
        assert shown in _cli_refusal(command, option, repr(value))
    names = _zembrol.LOWPASS_MODES if command == "lowpass" else _zembrol.KALMAN_MODES
    for name in names:
        subprocess.run([CLI, command, "--mode", name], input="1\n2\n", check=True, capture_output=True, text=True)
        run([1.0, 2.0], mode=name)


def test_samples_whose_results_overflow_are_refused():
    """Finite samples beyond 1e250 would give infinities or garbage (1e308 gave zeros): refused, named."""
    huge = [1.0, -2e300, 3.0]
    # The Kalman filter's estimates stay near its samples; there the first overflowing row is named.
    overflowing = [1.0, 1.5e308, -1.7e308, 1.0]
    cases = [
        (lambda: zembrol.lowpass(huge), r"x\[1\]: -2e\+300 is beyond ±1e250"),
        (lambda: zembrol.lowpass_many([[1.0], huge]), r"series\[1\]\[1\]: -2e\+300"),
        (lambda: zembrol.kalman(overflowing, order=2), r"x\[\d\]: the estimates overflow the range of a double"),
        (lambda: zembrol.kalman_many([[1.0], overflowing], order=2), r"series\[1\]\[\d\]: the estimates overflow"),
    ]
    for call, message in cases:
        with pytest.raises(ValueError, match=message):
            call()
    # At the bound, and for NaN and infinities (no overflow of ours), the runs go on as before.
    assert np.isfinite(zembrol.lowpass([1e250, -1e250, 0.5]).output).all()
    assert np.isfinite(zembrol.kalman(huge).posteriori).all()
    zembrol.kalman([np.inf, 1.5e308, -1.7e308, 1.0], order=2)
    # Sample by sample the same: the update whose estimates overflow is refused, after a NaN it is not.
    f = zembrol.KalmanFilter(order=2)
    with pytest.raises(ValueError, match=r"the estimates overflow the range of a double"):
        for v in overflowing:
            f.update(v)
    g = zembrol.KalmanFilter(order=2)
    for v in [np.nan] + overflowing:
        g.update(v)
