#!/bin/sh
# The extended arithmetic without the x87, measured: one extended operation on the x87 and in the
# integer emulation; the rotated butterflies of one pass on the x87 and on the vector unit; and the
# complex transforms (every pass, forward and inverse, 2^10 .. 2^20 points) and the whole Execute,
# once as built (the x87 forms every butterfly on x86-64) and once with ZEMBROL_WIDE_BUTTERFLIES=1
# (the AVX-512 form where the passes' twiddles are contiguous). One thread,
# pinned to one core (CORE, default the last one this shell may use). Kept in
# bench/results/DATE-emulation.txt (bench/record.sh). BUILD_DIR picks the build (default build-bench).
#
#   sh bench/emulation.sh [--benchmark_repetitions=5 ...]
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
if [ -z "${ZEMBROL_RECORDING:-}" ]; then exec sh "$root/bench/record.sh" emulation sh "$0" "$@"; fi
build=${BUILD_DIR:-$root/build-bench}
[ -f "$build/CMakeCache.txt" ] || cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DZEMBROL_BUILD_BENCH=ON \
  -DZEMBROL_BUILD_GUI=OFF >/dev/null
cmake --build "$build" -j"$(nproc)" --target zembrol_spectral_bench >/dev/null
core=${CORE:-$(taskset -pc $$ | sed 's/.*: *//; s/.*[,-]//')}
bench="taskset -c $core env ZEMBROL_THREADS=1 $build/spectral/bench/zembrol_spectral_bench"
echo "# operations and butterflies"
$bench --benchmark_filter='^(Operation|Butterfly)/' "$@"
runs='^(Transform/|Execute/noise/(1024|4096|65536|262144|1048576)/)'
echo "# transforms and Execute, the x87's butterflies"
$bench --benchmark_filter="$runs" "$@"
echo "# transforms and Execute, the AVX-512 butterflies (ZEMBROL_WIDE_BUTTERFLIES=1)"
ZEMBROL_WIDE_BUTTERFLIES=1 $bench --benchmark_filter="$runs" "$@"
