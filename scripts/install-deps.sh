#!/bin/sh
# Installs, from Debian's packages, everything Zembrol needs to build, test and benchmark.
# Needs root (or sudo); does nothing for packages already installed.
set -eu
PACKAGES="build-essential cmake pkg-config g++ clang clang-format libclang-rt-14-dev googletest libgtest-dev libgmock-dev
  libbenchmark-dev libcli11-dev libfftw3-dev python3-numpy python3-scipy hyperfine libfltk1.3-dev libpng-dev libxtst-dev
  libcairo2-dev xvfb xauth fonts-liberation2 fluxbox x11-utils help2man
  locales
  xclip
  pybind11-dev python3-dev python3-pytest python3-matplotlib python3-setuptools python3-wheel python3-pip python3-venv
  python3-dask python3-distributed
  python3-statsmodels python3-pandas
  g++-aarch64-linux-gnu qemu-user"
missing=""
for p in $PACKAGES; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing="$missing $p"
done
[ -z "$missing" ] && exit 0
SUDO=""
[ "$(id -u)" -ne 0 ] && SUDO="sudo"
$SUDO apt-get update -qq
DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends $missing
