"""`zembrol lowpass|kalman --plot FILE` run as a user would: every format, the SVG parsed, the
normal output unchanged, bad options refused. Usage: plot_command_test.py PATH-TO-ZEMBROL"""
import math
import os
import random
import struct
import subprocess
import sys
import tempfile
import unittest
import xml.etree.ElementTree as ET

ZEMBROL = None
SVG = "{http://www.w3.org/2000/svg}"


def run(args, stdin=""):
    return subprocess.run([ZEMBROL] + args, input=stdin, capture_output=True, text=True, timeout=120)


def series(n, period=16.0, spike=None):
    return "".join(f"{math.sin(2 * math.pi * t / period) + (6 if t == spike else 0)!r}\n" for t in range(n))


def noisy(n, seed=7):
    """Samples no three of which lie on one line (cairo merges collinear segments of a path)."""
    rng = random.Random(seed)
    return "".join(f"{math.sin(t / 5) + rng.gauss(0, 0.3)!r}\n" for t in range(n))


def panels(path):
    root = ET.parse(path).getroot()
    return {g.get("id"): g for g in root.findall(SVG + "g") if g.get("class") == "panel"}, root


def point_counts(group):
    """The number of vertices of each path in a group (cairo writes "M x y L x y ... ")."""
    counts = []
    for path in group.iter(SVG + "path"):
        d = path.get("d", "").split()
        counts.append(sum(1 for token in d if token in ("M", "L")))
    return counts


def png_size(path):
    with open(path, "rb") as f:
        head = f.read(24)
    assert head[:8] == b"\x89PNG\r\n\x1a\n", "not a PNG"
    return struct.unpack(">II", head[16:24])


class PlotCommandTest(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.TemporaryDirectory()
        self.addCleanup(self.dir.cleanup)

    def path(self, name):
        return os.path.join(self.dir.name, name)

    def test_lowpass_svg_has_one_group_per_panel_and_the_output_path(self):
        out = self.path("lowpass.svg")
        # Noisy samples: a sine's points around a zero crossing lie on one line, which cairo merges.
        r = run(["lowpass", "--plot", out, "-"], noisy(64))
        self.assertEqual(r.returncode, 0, r.stderr)
        groups, root = panels(out)
        self.assertEqual(list(groups), ["title", "series", "spectrum", "histogram", "periods"])
        self.assertEqual(root.get("viewBox"), "0 0 1200 900")
        # The series after clipping and the output: one path of 64 vertices each.
        self.assertGreaterEqual(point_counts(groups["series"]).count(64), 2)
        # The spectrum shows bins 0..N/2 of N = 128.
        self.assertIn(65, point_counts(groups["spectrum"]))

    def test_kalman_svg_panels_follow_the_order(self):
        for order, names in ((0, ["title", "value"]), (1, ["title", "value", "slope"]),
                             (3, ["title", "value", "slope", "curvature"])):
            out = self.path(f"kalman{order}.svg")
            r = run(["kalman", "--order", str(order), "--plot", out], noisy(100))
            self.assertEqual(r.returncode, 0, r.stderr)
            groups, _ = panels(out)
            self.assertEqual(list(groups), names)
            # The a-posteriori and the a-priori value, one vertex per sample; the first `order` lines
            # read 0 (no estimate yet) and are one straight segment.
            counts = point_counts(groups["value"])
            self.assertGreaterEqual(len([c for c in counts if 100 - order <= c <= 100]), 2, counts)

    def test_every_format_at_the_requested_size(self):
        for command in ("lowpass", "kalman"):
            png = self.path(command + ".png")
            pdf = self.path(command + ".pdf")
            for target in (png, pdf):
                r = run([command, "--plot", target, "--plot-size", "640x480"], series(200))
                self.assertEqual(r.returncode, 0, r.stderr)
            self.assertEqual(png_size(png), (640, 480))
            with open(pdf, "rb") as f:
                data = f.read()
            self.assertTrue(data.startswith(b"%PDF"))
            self.assertIn(b"/MediaBox [ 0 0 640 480 ]", data)

    def test_the_normal_output_is_the_same_with_a_plot(self):
        text = series(300, 23.0, spike=100)
        for args in (["lowpass"], ["lowpass", "--json"], ["kalman", "--order", "2", "--predict", "3"]):
            plain = run(args, text)
            drawn = run(args + ["--plot", self.path("same.png")], text)
            self.assertEqual(plain.returncode, 0)
            self.assertEqual(drawn.returncode, 0, drawn.stderr)
            self.assertEqual(plain.stdout, drawn.stdout, args)

    def test_kalman_draws_the_lines_written_before_a_bad_line(self):
        out = self.path("partial.svg")
        r = run(["kalman", "--plot", out], "1\n2\n4\nfour\n5\n")
        self.assertEqual(r.returncode, 2)
        self.assertEqual(r.stdout.count("\n"), 4)  # the header and three lines
        groups, _ = panels(out)
        self.assertIn(3, point_counts(groups["value"]))

    def test_bad_options_are_refused_before_any_work(self):
        for args in (["--plot", "x.gif"], ["--plot", "noextension"], ["--plot", "x.png", "--plot-size", "10x10"],
                     ["--plot", "x.png", "--plot-size", "800"], ["--plot", "x.png", "--plot-size", "99999x600"]):
            for command in ("lowpass", "kalman"):
                r = run([command] + args, "1\n2\n")
                self.assertEqual(r.returncode, 2, (command, args))
                self.assertEqual(r.stdout, "")
                self.assertFalse(os.path.exists("x.png"))

    def test_an_unwritable_picture_fails_after_the_output(self):
        target = self.path("missing/dir/p.png")
        for command in ("lowpass", "kalman"):
            r = run([command, "--plot", target], "1\n2\n3\n")
            self.assertEqual(r.returncode, 1, command)
            self.assertIn("cannot write the plot", r.stderr)
            self.assertIn("missing/dir/p.png", r.stderr)
            self.assertGreater(len(r.stdout), 0)  # the normal output came first, complete


if __name__ == "__main__":
    ZEMBROL = sys.argv.pop(1)
    unittest.main(verbosity=1)
