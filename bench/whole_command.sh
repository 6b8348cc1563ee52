#!/bin/sh
# The command line as a user runs it, whole processes from start to exit (hyperfine, Debian package
# hyperfine): `zembrol lowpass FILE > out` on 2^21 samples beside the FFTW pipeline as a program of its
# own (spectral/bench/FftwPeer.cpp) on the same file, and `zembrol kalman` on a file of 10^7 lines at
# order 2. Prints the medians, the lowpass ratio and the Kalman rate.
#
#   sh bench/whole_command.sh                 # builds build-bench/, makes the inputs once, times
#   RUNS=9 sh bench/whole_command.sh
#   taskset -c 0-7 sh bench/whole_command.sh  # both sides on the same cores
#
# BUILD_DIR picks the build directory (default build-bench); the inputs go to $BUILD_DIR/whole/.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
# What it prints is kept in bench/results/ (bench/record.sh).
if [ -z "${ZEMBROL_RECORDING:-}" ]; then exec sh "$root/bench/record.sh" whole-command sh "$0" "$@"; fi
build=${BUILD_DIR:-$root/build-bench}
runs=${RUNS:-5}
command -v hyperfine >/dev/null || { echo "hyperfine not found (Debian: hyperfine)" >&2; exit 1; }

if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DZEMBROL_BUILD_BENCH=ON -DZEMBROL_BUILD_GUI=OFF >/dev/null
fi
cmake --build "$build" -j"$(nproc)" --target zembrol zembrol_fftw_peer >/dev/null
zembrol=$build/tools/zembrol
peer=$build/spectral/bench/zembrol_fftw_peer

data=$build/whole
mkdir -p "$data"
# A wave, a drift and noise; the same file on every run of the script.
make_series() {
  [ -s "$2" ] || awk -v n="$1" 'BEGIN { srand(1); for (t = 0; t < n; t++)
    printf "%.17g\n", sin(t * 0.001) + 1e-6 * t + (rand() - 0.5) * 0.2 }' > "$2"
}
make_series 2097152 "$data/lowpass.txt"
make_series 10000000 "$data/kalman.txt"

out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
# Each run writes a new file, as a user's first run does: the previous run's output is removed before
# the clock starts (--prepare). Otherwise the shell's `>` truncates it inside the timed command, and
# dropping 1.4 GB of cached pages from this file system took a quarter of a second of the kalman run.
hyperfine --style basic --warmup 1 --runs "$runs" --export-json "$out/lowpass.json" \
  --prepare "rm -f $out/z.txt $out/f.txt" \
  -n zembrol "$zembrol lowpass $data/lowpass.txt > $out/z.txt" \
  -n fftw "$peer $data/lowpass.txt > $out/f.txt"
"$zembrol" lowpass --time "$data/lowpass.txt" 2>"$out/execute.txt" >/dev/null
hyperfine --style basic --warmup 1 --runs "$runs" --export-json "$out/kalman.json" \
  --prepare "rm -f $out/k.csv" \
  -n kalman "$zembrol kalman --order 2 $data/kalman.txt > $out/k.csv"

/usr/bin/python3 - "$out" <<'EOF'
import json, statistics, sys
out = sys.argv[1]
lowpass = {r["command"]: statistics.median(r["times"]) for r in json.load(open(f"{out}/lowpass.json"))["results"]}
kalman = statistics.median(json.load(open(f"{out}/kalman.json"))["results"][0]["times"])
execute = open(f"{out}/execute.txt").read().strip()
print()
print("whole process, median wall seconds:")
print(f"  zembrol lowpass FILE > out, 2^21 samples  {lowpass['zembrol']:8.3f}   ({execute})")
print(f"  FFTW pipeline program, same file          {lowpass['fftw']:8.3f}")
print(f"  ratio zembrol / FFTW                      {lowpass['zembrol'] / lowpass['fftw']:8.3f}")
print(f"  zembrol kalman --order 2, 10^7 lines      {kalman:8.3f}   ({1e7 / kalman / 1e6:.1f} M samples/s)")
EOF
