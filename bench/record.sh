#!/bin/sh
# Keeps what a benchmark prints: `sh bench/record.sh NAME COMMAND [ARG...]` runs COMMAND, shows its
# output (standard output and error together) and appends it to bench/results/DATE-NAME.txt, DATE
# being the day in UTC, under a line with the time, the commit, the cores and the load average. The
# benchmark scripts run themselves through it; the benchmark programs are run through it by hand:
#
#   sh bench/record.sh plot build/plot/bench/zembrol_plot_bench
#
# RESULTS_DIR picks another directory; RESULTS_DIR=none keeps nothing. The status is COMMAND's.
set -eu
[ $# -ge 2 ] || { echo "usage: sh bench/record.sh NAME COMMAND [ARG...]" >&2; exit 2; }
name=$1
shift
root=$(cd "$(dirname "$0")/.." && pwd)
dir=${RESULTS_DIR:-$root/bench/results}
# A script run through this one sees it and does not record itself a second time.
export ZEMBROL_RECORDING=1
[ "$dir" != none ] || exec "$@"

mkdir -p "$dir"
file=$dir/$(date -u +%F)-$name.txt
commit=$(git -C "$root" rev-parse --short HEAD 2>/dev/null || echo unknown)
git -C "$root" diff --quiet HEAD 2>/dev/null || commit="$commit with changes not committed"
{
  if [ -s "$file" ]; then echo; fi
  echo "## $(date -u '+%F %H:%M') UTC, $commit, $(nproc) cores, load average $(cut -d' ' -f1-3 /proc/loadavg)"
  echo
  echo "    $*"
  echo
} >>"$file"
status=$(mktemp)
trap 'rm -f "$status"' EXIT
{
  rc=0
  "$@" 2>&1 || rc=$?
  echo "$rc" >"$status"
} | tee -a "$file"
echo "bench/record.sh: kept in $file" >&2
exit "$(cat "$status")"
