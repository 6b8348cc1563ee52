#!/bin/sh
# Builds the spectral benchmark, runs Execute against the FFTW pipeline (2^10 .. 2^22 bins, every
# mode), times the NumPy pipeline at 2^20 bins, and prints the three side by side.
#
#   sh spectral/bench/run.sh                                   # the whole sweep (a few minutes)
#   sh spectral/bench/run.sh --benchmark_filter=/1048576/ --benchmark_repetitions=5
#
# Arguments go to zembrol_spectral_bench. BUILD_DIR picks the build directory (default build-bench).
set -eu
root=$(cd "$(dirname "$0")/../.." && pwd)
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
"$build/spectral/bench/zembrol_spectral_bench" "$@" | tee "$log"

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
