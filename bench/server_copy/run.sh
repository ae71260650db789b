#!/usr/bin/env bash
# The copy of a save into a dedicated server's folder (copy_world_for_server,
# one kernel copy per file) against `cp -r` of the same save on the same file
# system. The save is generated once: region files of 1-8 MiB of random bytes
# up to BENCH_BYTES (default 1 GiB) and 20,000 small files in nested folders.
# One warm-up copy each, then BENCH_RUNS (default 5) interleaved runs; each
# target is removed (outside the timing) before the next. Target: the median
# ratio ours / cp <= 1.1. Not part of the test suite.
#
#   bench/server_copy/run.sh        (BUILD_DIR, BENCH_BYTES, BENCH_RUNS, BENCH_DIR)
set -euo pipefail

HERE=$(cd "$(dirname "$0")" && pwd)
ROOT=$(cd "$HERE/../.." && pwd)
BUILD_DIR=${BUILD_DIR:-$ROOT/build}
BYTES=${BENCH_BYTES:-1073741824}
RUNS=${BENCH_RUNS:-5}

source "$HERE/../lib/build.sh"
bench_require python3 cp
bench_build bench_server_copy
DRIVER="$BUILD_DIR/bench/server_copy/bench_server_copy"

# On the build's file system unless told otherwise, so both copies stay on one.
WORK=$(mktemp -d "${BENCH_DIR:-$BUILD_DIR}/server-copy-bench-XXXXXX")
trap 'rm -rf "$WORK"' EXIT

python3 - "$WORK/save" "$BYTES" <<'PY'
import os, random, sys
save, total = sys.argv[1], int(sys.argv[2])
rng = random.Random(20261218)
os.makedirs(os.path.join(save, "region"))
with open(os.path.join(save, "level.dat"), "wb") as f:
    f.write(os.urandom(4096))
small_total = 0
for i in range(20000):
    folder = os.path.join(save, "data", f"d{i % 20}", f"e{i % 7}", f"f{i % 3}")
    os.makedirs(folder, exist_ok=True)
    size = rng.randint(100, 4000)
    small_total += size
    with open(os.path.join(folder, f"file{i}.dat"), "wb") as f:
        f.write(os.urandom(size))
left, n = total - small_total, 0
while left > 0:
    size = min(left, rng.randint(1, 8) * 1024 * 1024)
    with open(os.path.join(save, "region", f"r.{n}.0.mca"), "wb") as f:
        f.write(os.urandom(size))
    left -= size
    n += 1
PY

ours() {
  "$DRIVER" "$WORK/save" "$WORK/ours"
  rm -rf "$WORK/ours"
}
peer() {
  local start end
  start=$(date +%s.%N)
  cp -r "$WORK/save" "$WORK/peer"
  end=$(date +%s.%N)
  rm -rf "$WORK/peer"
  python3 -c "print(f'{$end - $start:.3f}')"
}

ours >/dev/null
peer >/dev/null
OURS=()
PEER=()
for _ in $(seq "$RUNS"); do
  OURS+=("$(ours)")
  PEER+=("$(peer)")
done

python3 - "$BYTES" "$(nproc)" "${OURS[*]}" "${PEER[*]}" <<'PY'
import statistics, sys
size, cores = int(sys.argv[1]), sys.argv[2]
ours = [float(x) for x in sys.argv[3].split()]
peer = [float(x) for x in sys.argv[4].split()]
mo, mp = statistics.median(ours), statistics.median(peer)
print(f"save: {size / 2**20:.0f} MiB (region files of 1-8 MiB, 20,000 small files); cores: {cores}")
print(f"copy_world_for_server  runs {' '.join(f'{x:.3f}' for x in ours)}  median {mo:.3f} s")
print(f"cp -r                  runs {' '.join(f'{x:.3f}' for x in peer)}  median {mp:.3f} s")
pairs = statistics.median(o / p for o, p in zip(ours, peer))
print(f"ratio ours / cp: medians {mo / mp:.3f}, median of run pairs {pairs:.3f} (target <= 1.1)")
PY
