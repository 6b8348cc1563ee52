"""The `progress` argument: None, a callable taking the percent, or True for a bar on stderr."""

import sys

import numpy as np


class StderrBar:
    """A one-line bar on standard error, redrawn when the whole percent changes."""

    width = 40

    def __init__(self, label):
        self._label = label
        self._shown = -1

    def __call__(self, percent):
        whole = int(percent)
        if whole == self._shown:
            return
        self._shown = whole
        filled = self.width * min(max(whole, 0), 100) // 100
        sys.stderr.write(f"\r{self._label} [{'#' * filled}{'.' * (self.width - filled)}] {whole:3d}%")
        sys.stderr.flush()

    def close(self, finished):
        if self._shown < 0:
            return
        if finished:
            self._shown = -2
            self(100)
        sys.stderr.write("\n")
        sys.stderr.flush()


class Progress:
    """What a run calls: the user's callable, the bar, or nothing. `scale(i, n)` maps a run's
    percent into part i of n of a longer job."""

    def __init__(self, progress, label):
        if isinstance(progress, np.bool_):  # numpy's booleans are booleans here as for every flag
            progress = bool(progress)
        if progress is None or progress is False:
            self.callable = None
            self._bar = None
        elif progress is True:
            self._bar = StderrBar(label)
            self.callable = self._bar
        elif callable(progress):
            self._bar = None
            self.callable = progress
        else:
            raise TypeError(f"progress must be None, True or a callable taking the percent; got {progress!r}")

    def part(self, index, count):
        if self.callable is None or count == 1:
            return self.callable
        report = self.callable
        return lambda percent: report((index * 100.0 + percent) / count)

    def close(self, finished):
        if self._bar is not None:
            self._bar.close(finished)


def run_batch(progress, label, run):
    """`run(callable)` with the callable of `progress`; a bar is closed whether or not it finished."""
    report = Progress(progress, label)
    finished = False
    try:
        result = run(report.callable)
        finished = True
    finally:
        report.close(finished)
    return result
