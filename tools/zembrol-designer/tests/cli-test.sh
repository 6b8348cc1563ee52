#!/bin/sh
# The designer's scripted road, from ctest.
#   cli-test.sh list-palette DESIGNER            prints the palette, without a display
#   cli-test.sh bad-package DESIGNER PATH TEXT   refuses PATH with a message holding TEXT, status 1
#   cli-test.sh run-form ZEMBROL FORM            'zembrol lowpass|kalman --form' runs a designer-saved form
set -eu
mode=$1
shift
case $mode in
list-palette)
  out=$(env -u DISPLAY "$1" --list-palette)
  expected=$(printf 'Zembrol\tTKalmanFiltering\nZembrol\tTLowPassFilter')
  if [ "$out" != "$expected" ]; then
    echo "unexpected palette listing:"; echo "$out"; exit 1
  fi
  ;;
bad-package)
  status=0
  err=$("$1" --package "$2" 2>&1 >/dev/null) || status=$?
  if [ "$status" -ne 1 ]; then echo "exit status $status, expected 1"; exit 1; fi
  case $err in
  *"$3"*) ;;
  *) echo "message without '$3': $err"; exit 1 ;;
  esac
  ;;
run-form)
  zembrol=$1
  form=$2
  if ! "$zembrol" lowpass --help | grep -q -- '--form'; then
    echo "zembrol lowpass has no --form option in this build"; exit 77
  fi
  [ -f "$form" ] || { echo "no saved form $form (the GUI test writes it)"; exit 1; }
  series=$(printf '1\n2\n3\n4\n5\n6\n7\n8\n')
  # The stored settings (BandWidth 0.3, FrequencyResolution 5) give the same output as the options.
  from_form=$(echo "$series" | "$zembrol" lowpass --form "$form" --component LowPassFilter1)
  from_options=$(echo "$series" | "$zembrol" lowpass --mode lowpass --bandwidth 0.3 --resolution 5)
  if [ "$from_form" != "$from_options" ]; then
    echo "lowpass --form differs from the same settings given as options"; exit 1
  fi
  echo "$series" | "$zembrol" kalman --form "$form" --component KalmanFiltering1 >/dev/null
  ;;
*)
  echo "unknown mode $mode"; exit 2 ;;
esac
