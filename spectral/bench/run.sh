#!/bin/sh
# Builds the spectral benchmark, runs Execute against the FFTW pipeline (2^6 .. 2^24 bins, every
# mode), times the NumPy pipeline at 2^20 bins, and prints the three side by side.
#
#   sh spectral/bench/run.sh                                   # the whole sweep (a few minutes)
#   sh spectral/bench/run.sh --benchmark_filter=/1048576/ --benchmark_repetitions=5
#   sh spectral/bench/run.sh --sizes                           # noise mode, every size, one thread each
#
# --sizes runs the noise mode at 2^6 .. 2^24 bins: Execute with ZEMBROL_THREADS=1 and the FFTW and
# NumPy pipelines, all three pinned to one core (CORE, default the last one this shell may use),
# then Execute on all cores, and prints one table of times and ratios from that one run; then the
# first Execute of a fresh process against the later ones.
# Other arguments go to zembrol_spectral_bench. BUILD_DIR picks the build directory (default build-bench).
set -eu
root=$(cd "$(dirname "$0")/../.." && pwd)
# What it prints is kept in bench/results/ (bench/record.sh): DATE-lowpass.txt, DATE-lowpass-sizes.txt.
if [ -z "${ZEMBROL_RECORDING:-}" ]; then
  name=lowpass
  if [ "${1:-}" = "--sizes" ]; then name=lowpass-sizes; fi
  exec sh "$root/bench/record.sh" "$name" sh "$0" "$@"
fi
build=${BUILD_DIR:-$root/build-bench}

if [ -f "$build/CMakeCache.txt" ]; then
  cmake -S "$root" -B "$build" -DZEMBROL_BUILD_BENCH=ON >/dev/null
  type=$(sed -n 's/^CMAKE_BUILD_TYPE:[A-Z]*=//p' "$build/CMakeCache.txt")
  case $type in Release|RelWithDebInfo) ;; *) echo "warning: $build is a $type build; timings mean little" >&2 ;; esac
else
  cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DZEMBROL_BUILD_BENCH=ON -DZEMBROL_BUILD_GUI=OFF \
    >/dev/null
fi
cmake --build "$build" -j"$(nproc)" --target zembrol_spectral_bench >/dev/null

# Debian's python3-numpy belongs to /usr/bin/python3, which a python3 earlier on PATH may hide.
python=""
for candidate in python3 /usr/bin/python3; do
  if "$candidate" -c 'import numpy' 2>/dev/null; then python=$candidate; break; fi
done

log=$(mktemp)
trap 'rm -f "$log"' EXIT
bench=$build/spectral/bench/zembrol_spectral_bench

if [ "${1:-}" = "--sizes" ]; then
  shift
  core=${CORE:-$(taskset -pc $$ | sed 's/.*: //; s/.*[,-]//')}
  echo "one-thread runs pinned to core $core; load average: $(cut -d' ' -f1-3 /proc/loadavg)"
  # Each run takes another of 16 series of its length: run on one series again and again, the sorts
  # of both sides (the FFTW pipeline's std::sort above all) are learnt by the branch predictor.
  ZEMBROL_THREADS=1 taskset -c "$core" "$bench" --no_check --distinct_series --benchmark_filter='^(Execute|Fftw)/noise/' "$@" |
    sed -n 's/^\(Execute\|Fftw\)\/noise\/\([0-9]*\)\/manual_time *\([0-9.]*\) \(.s\).*/one \1 \2 \3 \4/p' >> "$log"
  "$bench" --no_check --distinct_series --benchmark_filter='^Execute/noise/' "$@" |
    sed -n 's/^Execute\/noise\/\([0-9]*\)\/manual_time *\([0-9.]*\) \(.s\).*/all Execute \1 \2 \3/p' >> "$log"
  if [ -n "$python" ]; then
    for log2 in 6 7 8 9 10 11 12 13 14 15 16 17 18 19 20 21 22 23 24; do
      runs=$(( log2 < 14 ? 200 : log2 < 20 ? 20 : 5 ))
      taskset -c "$core" "$python" "$root/spectral/bench/numpy_pipeline.py" --mode noise --distinct-series --log2-bins "$log2" --runs "$runs" |
        sed -n 's/^numpy_ms mode=noise bins=\([0-9]*\) median=\([0-9.]*\).*/one NumPy \1 \2 ms/p' >> "$log"
    done
  fi
  echo
  echo "Noise mode, ms per run (one thread: Execute with ZEMBROL_THREADS=1; all: Execute on every core)"
  awk '
    function ms(v, unit) { return unit == "us" ? v / 1000 : unit == "ns" ? v / 1e6 : unit == "s" ? v * 1000 : v }
    { t[$1 " " $2 " " $3] = ms($4, $5); bins[$3] = 1; print > "/dev/stderr" }
    END {
      printf "%-5s %10s %10s %10s %10s %12s %12s %12s\n", "bins", "Execute", "FFTW", "NumPy", "Execute", \
             "Execute/FFTW", "Execute/NumPy", "all/FFTW"
      printf "%-5s %10s %10s %10s %10s %12s %12s %12s\n", "", "1 thread", "", "", "all cores", "1 thread", "1 thread", ""
      for (log2 = 6; log2 <= 24; log2++) {
        b = 2 ^ log2
        if (!(b in bins)) continue
        e = t["one Execute " b]; f = t["one Fftw " b]; np = t["one NumPy " b]; a = t["all Execute " b]
        nps = np == "" ? "-" : sprintf("%.4g", np)
        ef = f > 0 ? sprintf("%.2f", e / f) : "-"
        en = np > 0 ? sprintf("%.2f", e / np) : "-"
        af = f > 0 ? sprintf("%.2f", a / f) : "-"
        printf "2^%-3d %10.4g %10.4g %10s %10.4g %12s %12s %12s\n", log2, e, f, nps, a, ef, en, af
      }
    }' "$log"
  echo
  "$bench" --first_run
  exit 0
fi

"$bench" "$@" | tee "$log"

if [ -z "$python" ]; then
  echo "NumPy not found (Debian: python3-numpy); skipping the NumPy pipeline" >&2
  exit 0
fi
echo
for mode in none lowpass noise; do
  "$python" "$root/spectral/bench/numpy_pipeline.py" --mode "$mode" | tee -a "$log"
done

echo
echo "At 2^20 bins (2^19 samples, default settings), ms per run:"
awk '
  function field(name,   i) { for (i = 1; i <= NF; i++) if (index($i, name "=") == 1) return substr($i, length(name) + 2); return "" }
  $1 == "execute_vs_fftw" && field("bins") == 1048576 {
    m = field("mode")
    if (field("execute_ms") != "") execute[m] = field("execute_ms")
    if (field("fftw_ms") == "") next
    fftw[m] = field("fftw_ms")
    parts[m] = sprintf("clip %s, fft %s, sort %s, hist %s, inverse %s, rest %s", field("clip_ms"), field("fft_ms"),
                       field("sort_ms"), field("hist_ms"), field("inverse_ms"), field("rest_ms"))
  }
  $1 == "numpy_ms" && field("bins") == 1048576 { numpy[field("mode")] = field("median") }
  END {
    printf "%-8s %10s %10s %10s %13s %14s\n", "mode", "Execute", "FFTW", "NumPy", "Execute/FFTW", "NumPy/Execute"
    split("none lowpass noise", modes, " ")
    for (i = 1; i <= 3; i++) {
      m = modes[i]
      if (!(m in execute) && !(m in fftw) && !(m in numpy)) continue
      printf "%-8s %10s %10s %10s %13s %14s\n", m, (m in execute) ? execute[m] : "-", (m in fftw) ? fftw[m] : "-",
             (m in numpy) ? numpy[m] : "-", (m in execute && m in fftw) ? sprintf("%.3f", execute[m] / fftw[m]) : "-",
             (m in execute && m in numpy && execute[m] > 0) ? sprintf("%.2f", numpy[m] / execute[m]) : "-"
    }
    for (i = 1; i <= 3; i++) if (modes[i] in parts) printf "FFTW parts, %s: %s\n", modes[i], parts[modes[i]]
  }' "$log"
