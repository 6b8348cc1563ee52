"""`--columns` CSV read and written by RFC 4180, checked with Python's own csv module as the reader."""

import csv
import io
import subprocess

from conftest import CLI, need


def run(args, text):
    return subprocess.run([need(CLI, "zembrol"), *args], input=text, capture_output=True, text=True, check=True).stdout


def test_quoted_names_round_trip_through_the_csv_module(tmp_path):
    names = ["x,y", 'say "hi"', " padded ", "plain"]
    table = io.StringIO()
    # Every field quoted, numbers and empty cells too: blanks inside quotes belong to the name.
    writer = csv.writer(table, lineterminator="\n", quoting=csv.QUOTE_ALL)
    writer.writerow(names)
    writer.writerows([[1, 2, 3, 4], [5, "", 7, 8], [], [9, 10, 11, 12]])

    kalman = list(csv.reader(io.StringIO(run(["kalman", "--columns", "--order", "0"], table.getvalue()))))
    assert kalman[0] == [f"{name}.{kind}0" for name in names for kind in ("post", "prio")]
    assert len(kalman) == 1 + 4, "one output row per input row, the empty line and the empty cell too"
    assert kalman[1] == ["1", "1", "2", "2", "3", "3", "4", "4"]
    assert kalman[2][2:4] == ["", ""] and kalman[3] == [""] * 8

    lowpass = list(csv.reader(io.StringIO(run(["lowpass", "--columns", "--mode", "none"], table.getvalue()))))
    assert lowpass[0] == names
    assert len(lowpass) == 1 + 4
    # The empty line is a missing value inside every column: NaN, which the run spreads.
    assert all(row[0] == "nan" for row in lowpass[1:])
