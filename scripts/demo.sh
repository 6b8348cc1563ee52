#!/bin/sh
# Fresh Debian machine to the demo report in one command: install, build, run `zembrol demo`.
set -eu
cd "$(dirname "$0")/.."
sh scripts/install-deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DZEMBROL_BUILD_TESTS=OFF >/dev/null
cmake --build build -j"$(nproc)" --target zembrol >/dev/null
exec ./build/tools/zembrol demo
