#!/usr/bin/env bash
# Times the mod scan of an instance (scan_local_mods) on 1,024 generated jars
# of a few hundred KiB with mixed metadata (Fabric, Quilt, mods.toml,
# neoforge.mods.toml, mcmod.info):
#
#   cold: no inventory cache, every jar opened, against a Python script that
#         reads the same entries and fields with the standard library's zipfile
#         (target ours/peer <= 0.3);
#   warm: the inventory cache written from the cold result, so every jar is
#         unchanged (target warm/cold <= 0.05).
#
# Both warm the page cache with one discarded pass; figures are the best of
# BENCH_REPEAT passes. The run checks that both print the same listing.
#
#   bench/mods/run.sh            (BUILD_DIR, BENCH_JARS=1024, BENCH_REPEAT=5)
set -euo pipefail

HERE=$(cd "$(dirname "$0")" && pwd)
ROOT=$(cd "$HERE/../.." && pwd)
BUILD_DIR=${BUILD_DIR:-$ROOT/build}
JARS=${BENCH_JARS:-1024}
REPEAT=${BENCH_REPEAT:-5}

command -v python3 >/dev/null || { echo "run.sh: python3 is missing" >&2; exit 1; }
source "$HERE/../lib/build.sh"
bench_build bench_mods
DRIVER="$BUILD_DIR/bench/mods/bench_mods"

WORK=$(mktemp -d /tmp/quendari-bench-mods-XXXXXX)
trap 'rm -rf "$WORK"' EXIT
python3 "$HERE/make_jars.py" "$WORK/game/mods" "$JARS" >/dev/null

"$DRIVER" "$WORK/data" "$WORK/game" "$REPEAT" >"$WORK/ours.out" 2>"$WORK/ours.err"
python3 "$HERE/peer_scan.py" "$WORK/game/mods" "$REPEAT" >"$WORK/peer.out" 2>"$WORK/peer.err"
if ! cmp -s "$WORK/ours.out" "$WORK/peer.out"; then
  echo "run.sh: the two listings differ" >&2
  diff "$WORK/ours.out" "$WORK/peer.out" | head -20 >&2
  exit 1
fi

read -r cold warm <"$WORK/ours.err"
read -r peer <"$WORK/peer.err"
echo "jars: $(wc -l <"$WORK/ours.out"), $(du -sm "$WORK/game/mods" | cut -f1) MiB; machine load: $(cut -d' ' -f1-3 /proc/loadavg)"
awk -v c="$cold" -v w="$warm" -v p="$peer" 'BEGIN {
  printf "%-22s %10s\n", "", "best ms"
  printf "%-22s %10.2f\n", "ours, cold", c
  printf "%-22s %10.2f\n", "python zipfile, cold", p
  printf "%-22s %10.2f\n", "ours, warm (cache)", w
  printf "cold ours/peer %.3f (target <= 0.3); warm/cold %.4f (target <= 0.05)\n", c / p, w / c
}'
