"""LowPassResult.plot and KalmanResult.plot: the panels of the command line's --plot, in matplotlib,
which zembrol imports only when a plot is asked for."""

import subprocess
import sys

import numpy as np
import pytest

import zembrol

matplotlib = pytest.importorskip("matplotlib")
matplotlib.use("Agg")
import matplotlib.pyplot as plt  # noqa: E402


@pytest.fixture(autouse=True)
def _close_figures():
    yield
    plt.close("all")


def wave(n=400, period=50.0, spike_at=200):
    t = np.arange(n)
    x = np.sin(2 * np.pi * t / period)
    x[spike_at] += 8
    return x


def test_importing_zembrol_leaves_matplotlib_alone():
    code = "import sys, zembrol; zembrol.lowpass([1.0, 2.0, 3.0]); print('matplotlib' in sys.modules)"
    out = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True, check=True)
    assert out.stdout.strip() == "False"


@pytest.mark.parametrize("mode", ["none", "lowpass", "noise"])
def test_lowpass_panels_show_the_result(mode, tmp_path):
    x = wave()
    r = zembrol.lowpass(x, mode=mode, bandwidth=0.2)
    axes = r.plot(x=x)
    assert [a.get_title(loc="left") for a in axes][:3] == [
        f"Series (mode {mode})", f"Input amplitude spectrum, bins 0..{r.spectrum_count // 2}", "Amplitude histogram"]
    series = axes[0]
    output = [line for line in series.get_lines() if line.get_label() == "filtered output"][0]
    np.testing.assert_array_equal(output.get_ydata(), r.output)
    ringed = [line for line in series.get_lines() if line.get_label().startswith("clipped sample")][0]
    np.testing.assert_array_equal(ringed.get_xdata(), [200])  # the spike, and no sample a rounding moved
    spectrum = axes[1]
    assert spectrum.get_yscale() == "log"
    labels = [line.get_label() for line in spectrum.get_lines()]
    if mode == "noise":
        threshold = [line for line in spectrum.get_lines() if line.get_label().startswith("noise threshold")][0]
        assert threshold.get_ydata()[0] == r.noise_threshold
        reds = [p for p in axes[2].patches if p.get_facecolor()[:3] == matplotlib.colors.to_rgb("#d62728")]
        assert len(reds) >= 1
    elif mode == "lowpass":
        edge = [line for line in spectrum.get_lines() if line.get_label().startswith("band edge")][0]
        assert edge.get_xdata()[0] == round(r.spectrum_count // 2 * 0.2)
    else:
        assert not any(label.startswith(("noise threshold", "band edge")) for label in labels)
    periods = axes[3]
    assert len(periods.patches) == min(len(r.harmonics), 12)
    assert periods.texts or periods.containers  # the period labels on the bars
    axes[0].figure.savefig(tmp_path / "lowpass.png")
    assert (tmp_path / "lowpass.png").stat().st_size > 0


def test_lowpass_into_given_axes():
    r = zembrol.lowpass(wave())
    fig, ax = plt.subplots()
    assert r.plot(ax) == [ax]
    assert ax.get_title(loc="left") == "Series (mode noise)"
    fig, pair = plt.subplots(1, 2)
    drawn = r.plot(pair)
    assert list(drawn) == list(pair)
    assert pair[1].get_yscale() == "log"
    with pytest.raises(ValueError, match="x"):
        r.plot(ax, x=[1.0, 2.0])


@pytest.mark.parametrize("order, panels", [(0, ["Value"]), (1, ["Value", "First derivative"]),
                                           (3, ["Value", "First derivative", "Second derivative"])])
def test_kalman_panels_follow_the_order(order, panels):
    x = np.cumsum(np.random.default_rng(3).normal(size=300))
    f = zembrol.KalmanFilter(order=order, teach=5)
    r = f.filter(x)
    ahead = f.predict(10)
    axes = r.plot(x=x, predicted=ahead)
    assert [a.get_title(loc="left") for a in axes] == panels
    lines = {line.get_label(): line for line in axes[0].get_lines()}
    value = lines["a-posteriori value"]
    # The rows before the first estimate are left out (NaN), so they do not stretch the axes.
    shown = np.where(r.ready[:, None], r.posteriori, np.nan)
    assert not r.ready[:order].any() and r.ready[order:].all()
    np.testing.assert_array_equal(value.get_ydata(), np.concatenate([shown[:, 0], ahead[:, 0]]))
    prior = lines["a-priori value (for the next sample)"]
    assert prior.get_xdata()[0] == 1  # drawn at the sample it predicts
    np.testing.assert_array_equal(prior.get_ydata(), np.where(r.ready, r.priori[:, 0], np.nan))
    assert any(p.get_label() == "prediction (10 steps)" for p in axes[0].patches)
    if order >= 1:
        np.testing.assert_array_equal(axes[1].get_lines()[0].get_ydata()[:300], shown[:, 1])
