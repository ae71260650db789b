#!/usr/bin/env bash
# Cloud-backup benchmarks.
#
#   bench/backup/run.sh pack
#     pack_backup_files (fixed key, empty cache) on two worlds made once:
#       (a) 64 region files of 4 MiB in the real layout plus level data (256 MiB)
#       (b) 20,000 .dat/.json files of 200 B-8 KiB
#     against, on the same folders, interleaved, median of 3:
#       7-Zip: 7z a -tzip -mem=AES256 -mx=9 -p... into one archive
#       zip -9 -r -q (no encryption: the floor)
#     Targets: (a) ours <= 0.5 of 7-Zip's time, (b) <= 1.0. Also a warm run
#     (the cache filled: nothing packed again).
#
#   BUILD_DIR (default build), BENCH_DIR (default /tmp/quendari-bench-backup), BENCH_ROUNDS (3)
set -euo pipefail

HERE=$(cd "$(dirname "$0")" && pwd)
ROOT=$(cd "$HERE/../.." && pwd)
BUILD_DIR=${BUILD_DIR:-$ROOT/build}
BENCH_DIR=${BENCH_DIR:-/tmp/quendari-bench-backup}
ROUNDS=${BENCH_ROUNDS:-3}
source "$HERE/../lib/build.sh"

SEVEN=$(command -v 7zz || command -v 7z || true)
[ -n "$SEVEN" ] || { echo "run.sh: 7-Zip (7zz or 7z) is missing (scripts/setup.sh installs it)" >&2; exit 1; }
bench_require zip /usr/bin/time python3

median() { python3 -c 'import sys,statistics; print("%.3f" % statistics.median(float(x) for x in sys.argv[1:]))' "$@"; }

# Wall, user+system seconds of a command: "<wall> <cpu>".
timed() {
  local report
  report=$(mktemp)
  /usr/bin/time -f "%e %U %S" -o "$report" "$@" >/dev/null 2>&1
  awk '{ printf "%.3f %.3f\n", $1, $2 + $3 }' "$report"
  rm -f "$report"
}

pack_bench() {
  bench_build bench_backup
  local driver="$BUILD_DIR/bench/backup/bench_backup"
  if [ ! -f "$BENCH_DIR/worlds.done" ]; then
    rm -rf "$BENCH_DIR/worlds"
    echo "making the worlds in $BENCH_DIR/worlds ..." >&2
    "$driver" worlds "$BENCH_DIR/worlds"
    touch "$BENCH_DIR/worlds.done"
  fi
  echo "cores: $(nproc); 7-Zip: $("$SEVEN" | sed -n 2p | tr -s ' ' | cut -c1-40)"
  for world in regions small; do
    local dir="$BENCH_DIR/worlds/$world" scratch="$BENCH_DIR/scratch"
    local in_bytes
    in_bytes=$(du -sb --apparent-size "$dir" | cut -f1)
    local ours=() ours_cpu=() seven=() seven_cpu=() zipt=() zip_cpu=() ours_out=0 seven_out=0 zip_out=0
    for ((round = 0; round < ROUNDS; round++)); do
      rm -rf "$scratch"; mkdir -p "$scratch"; sync
      read -r files _ ours_out w c < <("$driver" pack "$dir" "$scratch/cache")
      ours+=("$w"); ours_cpu+=("$c")
      rm -rf "$scratch"; mkdir -p "$scratch"; sync
      read -r w c < <(cd "$dir" && timed "$SEVEN" a -tzip -mem=AES256 -mx=9 -pbench-password "$scratch/out.zip" .)
      seven+=("$w"); seven_cpu+=("$c"); seven_out=$(stat -c %s "$scratch/out.zip")
      rm -rf "$scratch"; mkdir -p "$scratch"; sync
      read -r w c < <(cd "$dir" && timed zip -9 -r -q "$scratch/out.zip" .)
      zipt+=("$w"); zip_cpu+=("$c"); zip_out=$(stat -c %s "$scratch/out.zip")
    done
    # Warm: the cache of the last round of ours, filled again first.
    rm -rf "$scratch"; mkdir -p "$scratch"
    "$driver" pack "$dir" "$scratch/cache" >/dev/null
    read -r _ _ _ warm warm_cpu < <("$driver" pack "$dir" "$scratch/cache")
    rm -rf "$scratch"
    local m_ours m_seven m_zip
    m_ours=$(median "${ours[@]}"); m_seven=$(median "${seven[@]}"); m_zip=$(median "${zipt[@]}")
    python3 - "$world" "$files" "$in_bytes" "$m_ours" "$(median "${ours_cpu[@]}")" "$ours_out" \
      "$m_seven" "$(median "${seven_cpu[@]}")" "$seven_out" "$m_zip" "$(median "${zip_cpu[@]}")" "$zip_out" \
      "$warm" "$warm_cpu" <<'PY'
import sys
(world, files, inb, ours, ours_cpu, ours_out, seven, seven_cpu, seven_out, zipt, zip_cpu, zip_out,
 warm, warm_cpu) = sys.argv[1:]
inb = int(inb); mb = inb / 1e6
def row(name, wall, cpu, out):
    wall, cpu, out = float(wall), float(cpu), int(out)
    print(f"  {name:<22} {wall:8.3f} s  {mb / wall:8.1f} MB/s  cpu {cpu:7.2f} s  ratio {out / inb:6.3f}")
target = 0.5 if world == "regions" else 1.0
print(f"({'a' if world == 'regions' else 'b'}) {world}: {files} files, {mb:.1f} MB")
row("ours pack_backup_files", ours, ours_cpu, ours_out)
row("7-Zip AES-256 -mx=9", seven, seven_cpu, seven_out)
row("zip -9 (no encryption)", zipt, zip_cpu, zip_out)
print(f"  warm (cache filled)    {float(warm):8.3f} s  cpu {float(warm_cpu):7.2f} s")
r = float(ours) / float(seven)
print(f"  ours / 7-Zip = {r:.3f} (target <= {target}) {'PASS' if r <= target else 'FAIL'}")
PY
  done
}

case "${1:-}" in
  pack) pack_bench ;;
  *) echo "usage: bench/backup/run.sh pack" >&2; exit 2 ;;
esac
