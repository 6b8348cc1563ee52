#!/bin/sh
# Many short series: SERIES series of 1,000 samples (2^11 spectrum bins; noise mode, every setting at
# its default), each run whole on one thread, on one thread and on every core, through
#   - the command line as a user runs it: `zembrol lowpass batch.npy -o out.npy` on a 2-D array
#     (SERIES x 1000), `--jobs 1` against the default (every core); both outputs compared byte for byte;
#   - zembrol.lowpass_many (the Python module of BUILD_DIR/python), workers=1 against every core, the
#     series given 10,000 at a time (the results of 100,000 would hold about 5 GB);
#   - C++ (zembrol_batch_bench on the same rows): one TLowPassFilter kept per thread, the ceiling of
#     both front ends;
#   - the FFTW pipeline (FftwPipeline, planned once per thread) run the same way on the same rows.
# and prints series per second, the speed-up and the speed-up per core.
#
#   sh bench/batch.sh                     # 100,000 series (about 3 minutes, most of it on one thread)
#   sh bench/batch.sh 20000               # fewer
#   LOCK=/path/to/lock sh bench/batch.sh  # each timed command under `flock LOCK` (a shared machine)
#
# BUILD_DIR (default build) must be a Release build with -DZEMBROL_BUILD_BENCH=ON.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
# What it prints is kept in bench/results/ (bench/record.sh).
if [ -z "${ZEMBROL_RECORDING:-}" ]; then exec sh "$root/bench/record.sh" batch sh "$0" "$@"; fi
build=${BUILD_DIR:-$root/build}
series=${1:-100000}
python=/usr/bin/python3
zembrol=$build/tools/zembrol
bench=$build/spectral/bench/zembrol_batch_bench
for tool in "$zembrol" "$bench"; do
  [ -x "$tool" ] || { echo "batch.sh: $tool is missing; build $build with -DZEMBROL_BUILD_BENCH=ON" >&2; exit 2; }
done
cores=$(nproc)

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

timed() {  # timed COMMAND...: runs it (under the lock when one is given)
  if [ -n "${LOCK:-}" ]; then flock "$LOCK" "$@"; else "$@"; fi
}
seconds() {  # seconds COMMAND...: wall seconds of the command, the wait for the lock left out
  timed sh -c 'start=$(date +%s.%N); "$@"; echo "$start $(date +%s.%N)"' sh "$@" |
    awk '{ printf "%.3f", $2 - $1 }'
}

# The series: three periods and noise, each row its own noise.
"$python" - "$work/batch.npy" "$series" <<'EOF'
import sys
import numpy as np
path, n = sys.argv[1], int(sys.argv[2])
t = np.arange(1000)
wave = 3 * np.sin(2 * np.pi * t / 200) + 1.5 * np.sin(2 * np.pi * t / 37) + 0.8 * np.sin(2 * np.pi * t / 11.3)
rng = np.random.default_rng(1)
np.save(path, wave[None, :] + 2 * (rng.random((n, 1000)) - 0.5))
EOF

echo "$series series of 1000 samples, $cores cores; load average $(cut -d' ' -f1-3 /proc/loadavg)"
results=$work/results
: >"$results"
record() {  # record NAME THREADS SECONDS
  echo "$1 $2 $3" | awk -v n="$series" '{ printf "%-34s %3d threads  %8.3f s  %8.0f series/s\n", $1, $2, $3, n / $3 }'
  echo "$1 $2 $3" >>"$results"
}

s=$(seconds "$zembrol" lowpass "$work/batch.npy" -o "$work/one.npy" --jobs 1)
record "zembrol-lowpass-npy" 1 "$s"
s=$(seconds "$zembrol" lowpass "$work/batch.npy" -o "$work/all.npy")
record "zembrol-lowpass-npy" "$cores" "$s"
cmp "$work/one.npy" "$work/all.npy" || { echo "batch.sh: the outputs on 1 and $cores jobs differ" >&2; exit 1; }
rm -f "$work/one.npy" "$work/all.npy"

for workers in 1 "$cores"; do
  s=$(timed env PYTHONPATH="$build/python" "$python" - "$work/batch.npy" "$workers" <<'EOF'
import sys
import time
import numpy as np
import zembrol
x = np.load(sys.argv[1], mmap_mode="r")
workers = int(sys.argv[2])
spent = 0.0
for first in range(0, len(x), 10000):
    chunk = list(np.array(x[first:first + 10000]))
    start = time.perf_counter()
    results = zembrol.lowpass_many(chunk, workers=workers)
    spent += time.perf_counter() - start
    del results
print(f"{spent:.3f}")
EOF
)
  record "zembrol.lowpass_many" "$workers" "$s"
done

for what in zembrol fftw; do
  for threads in 1 "$cores"; do
    line=$(timed "$bench" --what "$what" --series "$series" --threads "$threads" --input "$work/batch.npy")
    s=$(echo "$line" | sed 's/.*seconds=\([0-9.]*\).*/\1/')
    record "C++-$what" "$threads" "$s"
  done
done

echo
echo "speed-up on $cores cores (all cores / one thread), and per core:"
awk -v cores="$cores" -v n="$series" '
  $2 == 1 { one[$1] = n / $3 } $2 > 1 { all[$1] = n / $3; order[++k] = $1 }
  END { for (i = 1; i <= k; i++) { m = order[i]; printf "  %-22s %6.1fx  %.2f x cores\n", m, all[m] / one[m], all[m] / one[m] / cores }
        if ("C++-fftw" in all) printf "  all cores, Zembrol / FFTW pipeline: command line %.2f, lowpass_many %.2f, C++ %.2f\n",
          all["zembrol-lowpass-npy"] / all["C++-fftw"], all["zembrol.lowpass_many"] / all["C++-fftw"], all["C++-zembrol"] / all["C++-fftw"] }
' "$results"
