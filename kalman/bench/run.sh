#!/bin/sh
# Builds the Kalman benchmark, times AddInputData on whole moving-average series (WindowRun) and the
# scipy Savitzky-Golay FIR on the same kind of series (savgol_peer.py), and prints the ratio per case.
#
#   sh kalman/bench/run.sh                          # WindowRun against scipy (about a minute)
#   sh kalman/bench/run.sh --benchmark_repetitions=3
#
# Arguments go to zembrol_kalman_bench. BUILD_DIR picks the build directory (default build-bench).
# Pin both with taskset to compare on a given set of cores: taskset -c 0-7 sh kalman/bench/run.sh
set -eu
root=$(cd "$(dirname "$0")/../.." && pwd)
# What it prints is kept in bench/results/ (bench/record.sh).
if [ -z "${ZEMBROL_RECORDING:-}" ]; then exec sh "$root/bench/record.sh" kalman-window sh "$0" "$@"; fi
build=${BUILD_DIR:-$root/build-bench}

if [ -f "$build/CMakeCache.txt" ]; then
  cmake -S "$root" -B "$build" -DZEMBROL_BUILD_BENCH=ON >/dev/null
  type=$(sed -n 's/^CMAKE_BUILD_TYPE:[A-Z]*=//p' "$build/CMakeCache.txt")
  case $type in Release|RelWithDebInfo) ;; *) echo "warning: $build is a $type build; timings mean little" >&2 ;; esac
else
  cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DZEMBROL_BUILD_BENCH=ON -DZEMBROL_BUILD_GUI=OFF \
    >/dev/null
fi
cmake --build "$build" -j"$(nproc)" --target zembrol_kalman_bench >/dev/null

log=$(mktemp)
trap 'rm -f "$log"' EXIT
"$build/kalman/bench/zembrol_kalman_bench" --benchmark_filter='^WindowRun/' "$@" | tee "$log"
# Debian's python3-scipy belongs to /usr/bin/python3, which a python3 earlier on PATH may hide.
if ! /usr/bin/python3 -c 'import scipy' 2>/dev/null; then
  echo "scipy not found (Debian: python3-scipy); skipping the peer" >&2
  exit 0
fi
/usr/bin/python3 "$root/kalman/bench/savgol_peer.py" | tee -a "$log"

echo
echo "AddInputData (moving average, every estimate recorded) against savgol_coeffs + lfilter, ns per sample:"
# The console report is coloured whatever the terminal: strip the colour codes first.
sed 's/\x1b\[[0-9;]*m//g' "$log" | awk '
  function field(name,   i) { for (i = 1; i <= NF; i++) if (index($i, name "=") == 1) return substr($i, length(name) + 2); return "" }
  # Console rows: WindowRun/n:N/w:W/real_time  time unit ... items_per_second
  $1 ~ /^WindowRun\/n:[0-9]+\/w:[0-9]+/ && $1 !~ /_(mean|stddev|cv)$/ {
    split($1, part, "[/:]"); key = part[3] " " part[5]
    rate = $NF; scale = 1
    if (rate ~ /G\/s$/) scale = 1e9; else if (rate ~ /M\/s$/) scale = 1e6; else if (rate ~ /k\/s$/) scale = 1e3
    sub(/[GMk]?\/s$/, "", rate)
    if (!(key in ours) || $1 ~ /_median$/) ours[key] = 1e9 / (rate * scale)
    if (!(key in seen)) { order[++count] = key; seen[key] = 1 }
  }
  $1 == "savgol" { peer[field("n") " " field("w")] = field("ns_per_sample") }
  END {
    printf "%4s %6s %14s %14s %8s\n", "n", "w", "AddInputData", "scipy", "ratio"
    for (i = 1; i <= count; i++) {
      key = order[i]; split(key, nw, " ")
      printf "%4s %6s %14.1f %14s %8s\n", nw[1], nw[2], ours[key], (key in peer) ? peer[key] : "-",
             (key in peer && peer[key] > 0) ? sprintf("%.2f", ours[key] / peer[key]) : "-"
    }
  }'
