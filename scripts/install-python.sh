#!/bin/sh
# Builds the Python module zembrol for Debian's /usr/bin/python3 and installs it into its site
# packages (/usr/local/lib/python3.X/dist-packages), so that `python3 -c "import zembrol"` works from
# any directory. Needs root (or sudo) for the install; DESTDIR=DIR installs below DIR instead.
set -eu
cd "$(dirname "$0")/.."
sh scripts/install-deps.sh
cmake -S . -B build-python -DCMAKE_BUILD_TYPE=Release -DZEMBROL_BUILD_TESTS=OFF -DZEMBROL_BUILD_GUI=OFF \
  -DZEMBROL_BUILD_BENCH=OFF -DZEMBROL_BUILD_PYTHON=ON -DPython_EXECUTABLE=/usr/bin/python3
cmake --build build-python -j"$(nproc)" --target zembrol_python
SUDO=""
[ "$(id -u)" -ne 0 ] && [ -z "${DESTDIR:-}" ] && SUDO="sudo"
$SUDO cmake --install build-python --component python
if [ -z "${DESTDIR:-}" ]; then
  (cd / && /usr/bin/python3 -c "import zembrol; print('zembrol', zembrol.__version__, 'installed in', zembrol.__path__[0])")
fi
