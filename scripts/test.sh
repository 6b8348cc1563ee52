#!/bin/sh
# Fresh Debian machine to a full test run in one command: install, build, run every test optimised,
# fuzz the form reader briefly, then run every test again under AddressSanitizer + UndefinedBehaviorSanitizer.
set -eu
cd "$(dirname "$0")/.."
sh scripts/install-deps.sh
jobs=$(nproc)
sh scripts/check-format.sh

# The cases that race real processes or the X server wait for the events they need (a signal taken,
# input read, a window framed) rather than for a while: a case that fails has failed, and is not run
# a second time.

# ZEMBROL_BUILD_TESTS=ON explicitly: scripts/demo.sh configures the same build/ without tests.
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DZEMBROL_BUILD_TESTS=ON -DZEMBROL_BUILD_BENCH=ON -DZEMBROL_BUILD_FUZZ=OFF
cmake --build build -j"$jobs"
(cd build && ctest --output-on-failure --no-tests=error -j"$jobs")

# The extended arithmetic without the x87: its emulation on x86-64 and an arm64 build under qemu.
sh scripts/test-portable.sh

# The fuzz targets need clang (libFuzzer): a configuration of their own that builds nothing else.
# Each runs briefly on a copy of its seed corpus; a crash, leak or hang fails the script.
CXX=clang++ cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZEMBROL_BUILD_FUZZ=ON \
  -DZEMBROL_BUILD_TESTS=OFF -DZEMBROL_BUILD_GUI=OFF
cmake --build build-fuzz -j"$jobs" --target form_reader_fuzz
rm -rf build-fuzz/corpus && cp -r platform/tests/fuzz-corpus build-fuzz/corpus
if ! build-fuzz/platform/tests/form_reader_fuzz -max_total_time=30 -timeout=10 -artifact_prefix=build-fuzz/ \
    -dict=platform/tests/form.dict build-fuzz/corpus > build-fuzz/fuzz.log 2>&1; then
  tail -n 40 build-fuzz/fuzz.log
  exit 1
fi
tail -n 1 build-fuzz/fuzz.log

cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=Debug -DZEMBROL_BUILD_TESTS=ON -DZEMBROL_SANITIZE=ON
cmake --build build-asan -j"$jobs"
(cd build-asan && ASAN_OPTIONS=detect_leaks=1 \
  LSAN_OPTIONS=suppressions="$PWD/../tests/support/lsan.supp" \
  UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --output-on-failure --no-tests=error -j"$jobs")

