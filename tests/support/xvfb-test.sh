#!/bin/sh
# Runs a GUI test program on a private X server, so that it passes without a display (CI, as root).
# Usage: xvfb-test.sh [--wm] PROGRAM [ARGS...]
#   --wm  with a window manager (fluxbox) on that server, as users see windows: title bars and the
#         buttons each window offers. The program finds ZEMBROL_TEST_WM=fluxbox in its environment.
set -eu
# Under ASan, X11 and fontconfig keep a few allocations to the end: use the project's suppressions.
LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$(cd "$(dirname "$0")" && pwd)/lsan.supp}
export LSAN_OPTIONS
if ! command -v xvfb-run >/dev/null 2>&1; then
  echo "xvfb-run not found: install xvfb and xauth (scripts/install-deps.sh)" >&2
  exit 1
fi
case "${1:-}" in
--wm)
  shift
  for tool in fluxbox xprop; do
    if ! command -v $tool >/dev/null 2>&1; then
      echo "$tool not found: install fluxbox and x11-utils (scripts/install-deps.sh)" >&2
      exit 1
    fi
  done
  exec xvfb-run -a -s "-screen 0 1024x768x24 -nolisten tcp" sh "$0" --inside-wm "$@"
  ;;
--inside-wm)
  shift
  # fluxbox keeps its settings under $HOME: a private one, removed afterwards. Debian's style as it
  # is, but no toolbar, and no wallpaper (its setter would open a message window over the tests').
  home=$(mktemp -d)
  mkdir "$home/.fluxbox"
  printf 'background: none\n' >"$home/.fluxbox/overlay"
  cat >"$home/.fluxbox/init" <<EOF
session.styleFile: /usr/share/fluxbox/styles/Squared_for_Debian
session.styleOverlay: $home/.fluxbox/overlay
session.screen0.toolbar.visible: false
EOF
  HOME=$home fluxbox >"$home/wm.log" 2>&1 &
  wm=$!
  tries=0
  until xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'; do
    tries=$((tries + 1))
    if [ $tries -gt 1200 ]; then  # a minute: a loaded machine may start it late
      echo "the window manager did not start:" >&2
      cat "$home/wm.log" >&2
      kill $wm 2>/dev/null || true
      rm -rf "$home"
      exit 1
    fi
    sleep 0.05
  done
  status=0
  ZEMBROL_TEST_WM=fluxbox "$@" || status=$?
  # fluxbox does not always end on SIGTERM: give it a moment, then end it for sure.
  kill $wm 2>/dev/null || true
  tries=0
  while kill -0 $wm 2>/dev/null && [ $tries -lt 20 ]; do
    sleep 0.05
    tries=$((tries + 1))
  done
  kill -9 $wm 2>/dev/null || true
  wait $wm 2>/dev/null || true
  rm -rf "$home"
  exit $status
  ;;
esac
exec xvfb-run -a -s "-screen 0 1024x768x24 -nolisten tcp" "$@"
