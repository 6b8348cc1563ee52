#!/bin/sh
# Runs a GUI test program on a private X server, so that it passes without a display (CI, as root).
# Usage: xvfb-test.sh PROGRAM [ARGS...]
set -eu
# Under ASan, X11 and fontconfig keep a few allocations to the end: use the project's suppressions.
LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$(cd "$(dirname "$0")" && pwd)/lsan.supp}
export LSAN_OPTIONS
if ! command -v xvfb-run >/dev/null 2>&1; then
  echo "xvfb-run not found: install xvfb and xauth (scripts/install-deps.sh)" >&2
  exit 1
fi
exec xvfb-run -a -s "-screen 0 1024x768x24 -nolisten tcp" "$@"
