#!/bin/sh
# The extended arithmetic without the x87, held against it (run by scripts/test.sh after the main
# build, whose build/ it uses): the long sweep of the integer emulation, operation by operation; the
# exactness tests of an x86-64 build that computes with the emulation, on the vector forms and again
# on the portable ones (ZEMBROL_CPU=portable); and the same tests of an arm64 build under qemu-aarch64.
# The golden runs in them compare with hashes of the x87 build's results.
set -eu
cd "$(dirname "$0")/.."
jobs=$(nproc)
exact='CpuDispatchTest.*:Lengths/CompleteRunTest.*:OracleTest.*:GoldenTest.*:TransformTest.*:VectorButterflyTest.*'
exact="$exact:FilteringTest.*:HarmonicsTest.*:OutlierTest.*:FastOrderTest.*:ShortOrderTest.*:HistogramTest.*"
# Not arithmetic: the cancelling of large first runs, and a DFT within a tolerance (slow under qemu).
slow='OracleTest.FirstRunsOfLargeSpectraCancelledAtEachStage:TransformTest.ForwardEqualsADirectDft'
options="-DCMAKE_BUILD_TYPE=Release -DZEMBROL_BUILD_TESTS=ON -DZEMBROL_BUILD_GUI=OFF -DZEMBROL_BUILD_PYTHON=OFF
  -DZEMBROL_BUILD_MAN=OFF -DZEMBROL_BUILD_PLOTS=OFF -DZEMBROL_BUILD_CLI=OFF -DZEMBROL_BUILD_BENCH=OFF"

build/platform/tests/soft_extended_sweep 1000000000

# shellcheck disable=SC2086
cmake -S . -B build-soft $options -DCMAKE_CXX_FLAGS=-DZEMBROL_SOFT_EXTENDED
cmake --build build-soft -j"$jobs" --target spectral_tests kalman_tests
build-soft/spectral/tests/spectral_tests --gtest_brief=1 "--gtest_filter=$exact-$slow"
ZEMBROL_CPU=portable build-soft/spectral/tests/spectral_tests --gtest_brief=1 "--gtest_filter=$exact-$slow"
build-soft/kalman/tests/kalman_tests --gtest_brief=1

# shellcheck disable=SC2086
cmake -S . -B build-arm64 $options --toolchain cmake/toolchains/aarch64-linux-gnu.cmake
cmake --build build-arm64 -j"$jobs" --target spectral_tests kalman_tests
run="qemu-aarch64 -L /usr/aarch64-linux-gnu"
# The first golden runs' inputs come from the C library's sin and cos, which arm64's computes otherwise.
$run build-arm64/spectral/tests/spectral_tests --gtest_brief=1 \
  "--gtest_filter=$exact-$slow:GoldenTest.ResultsAreTheSameInEveryBuild" &
spectral=$!
$run build-arm64/kalman/tests/kalman_tests --gtest_brief=1 &
kalman=$!
wait "$spectral"
wait "$kalman"
echo "arm64 under qemu: every bit as the x87 build"
