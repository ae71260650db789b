#!/usr/bin/env bash
# Times the save-format code against independent implementations on inputs
# generated once and shared as files:
#
#   (a) a level.dat-shaped document of ~12 MB (60,000 item stacks in the
#       player's inventory, ~850,000 values), read and written in memory
#   (b) a document of the classic small test document's shape, 10,000 times
#   (c) a region file with all 1,024 chunks in the 1.18 layout (zlib):
#       read_region_chunk for every chunk, and the inflate share of it
#
# Peers: prismarine-nbt 2.8 (parseUncompressed / writeUncompressed, big-endian)
# for (a) and (b); prismarine-provider-anvil 2.13 (Anvil('1.18.2').loadRaw)
# for (c); both timed inside node after a warm-up. Ratios are ours / peer
# (lower is better), in processor time of the whole process (stable on a
# shared machine) and in wall time. Not part of the test suite.
#
# Archive part (BENCH_ARCHIVES=1, or `run.sh archives` for it alone), on a
# generated save of ~300 MiB (10,000 small files, 60 region files of real
# compressed chunks), one thread and deflate level 6 on every side:
#   (d) whole-save export_world_zip vs `zip -r -6 -q` (and python3 zipfile)
#   (e) open, check every name, read every entry CRC-checked vs `unzip -tq`
#   (f) copy_file_checked of 1 GiB vs cp followed by sync of that file
#   (g) bytes of a clipped 1024 x 1024 export (x, z 256..1279) vs the whole regions
#
# Blocks part (BENCH_BLOCKS=1, or `run.sh blocks` for it alone), on region
# files of 1,024 chunks that the peer itself writes (1.18.2 and 1.12.2):
#   (h) every section of every chunk decoded into palette texts and indices
#       (read_region_chunk + the section decoder) vs prismarine-provider-anvil
#       2.13 `load` (region to chunk object with block states), each version
#   (i) a 128 x 64 x 128 schematic: reading, encoding, gzip level 9 (with the
#       flush to disk), next to python3 gzip level 9 of the same document
#   (j) the worst-case model (64^3 checkerboard, 786,432 faces) in MB/s next
#       to writing the same bytes with one write loop
#
# Jobs part (BENCH_JOBS=1, or `run.sh jobs` for it alone): the commands called
# in process as the dispatcher calls them, timed from the command to the job's
# final event, on the archive part's ~300 MiB save:
#   (k) import of the save zipped with `zip -r -6` vs `bsdtar -xf` into a new
#       folder followed by sync
#   (l) whole-save ZIP export vs `zip -r -6 -q` followed by sync
#   (m) a span-256 preview over 17 x 17 chunks of the 1.18 layout vs the
#       peer's `load` of the same 289 chunks plus a top-block scan in node
#
#   bench/worlds/run.sh [archives|blocks|jobs]   (BUILD_DIR, BENCH_LEVEL_REPEAT, BENCH_ARCHIVES, BENCH_BLOCKS)
set -euo pipefail

HERE=$(cd "$(dirname "$0")" && pwd)
ROOT=$(cd "$HERE/../.." && pwd)
BUILD_DIR=${BUILD_DIR:-$ROOT/build}
LEVEL_REPEAT=${BENCH_LEVEL_REPEAT:-10}

command -v node >/dev/null || { echo "run.sh: node is missing (scripts/setup.sh installs it)" >&2; exit 1; }
if [ ! -d "$HERE/node_modules/prismarine-provider-anvil" ]; then
  echo "run.sh: installing the node peers (prismarine-provider-anvil brings ~500 MB of game data)" >&2
  (cd "$HERE" && npm ci --no-audit --no-fund --loglevel=error)
fi
source "$HERE/../lib/build.sh"
bench_build bench_worlds bench_blocks
DRIVER="$BUILD_DIR/bench/worlds/bench_worlds"
BLOCKS="$BUILD_DIR/bench/worlds/bench_blocks"

WORK=$(mktemp -d /tmp/quendari-bench-worlds-XXXXXX)
trap 'rm -rf "$WORK"' EXIT
"$DRIVER" inputs "$WORK"

field() { python3 -c 'import json,sys; print(json.loads(sys.argv[1])[sys.argv[2]])' "$1" "$2"; }
ratio() { python3 -c 'import sys; print(f"{float(sys.argv[1]) / float(sys.argv[2]):.3f}")' "$1" "$2"; }
mbps() { python3 -c 'import sys; print(f"{float(sys.argv[1]) / float(sys.argv[2]) / 1e6:.0f}")' "$1" "$2"; }

echo "machine: $(nproc) cores, load $(cut -d' ' -f1-3 /proc/loadavg)"

archives() {
  for tool in zip unzip python3 sync; do
    command -v "$tool" >/dev/null || { echo "run.sh: $tool is missing (scripts/setup.sh installs it)" >&2; exit 1; }
  done
  local save="$WORK/save" out="$WORK/zips"
  mkdir -p "$out"
  "$DRIVER" save "$save"
  echo "save: $(du -sb "$save" | cut -f1) bytes in $(find "$save" -type f | wc -l) files"
  timed() { /usr/bin/time -f '{"s":%e,"cpu_s":%U}' "$@" 2>&1 >/dev/null | tail -n 1; }

  local ours peer py
  ours=$("$DRIVER" export "$save" "$out/ours.zip")
  peer=$(cd "$save" && timed zip -r -6 -q "$out/zip.zip" .)
  py=$(cd "$save" && timed python3 -c 'import os, sys, zipfile
with zipfile.ZipFile(sys.argv[1], "w", zipfile.ZIP_DEFLATED, compresslevel=6) as z:
    for root, _, files in os.walk("."):
        for name in files:
            z.write(os.path.join(root, name))' "$out/py.zip")
  printf '(d) export   ours %ss (cpu %s) %s B | zip %ss (cpu %s) %s B | python %ss %s B | ratio %s (cpu %s)\n' \
    "$(field "$ours" s)" "$(field "$ours" cpu_s)" "$(stat -c %s "$out/ours.zip")" "$(field "$peer" s)" \
    "$(field "$peer" cpu_s)" "$(stat -c %s "$out/zip.zip")" "$(field "$py" s)" "$(stat -c %s "$out/py.zip")" \
    "$(ratio "$(field "$ours" s)" "$(field "$peer" s)")" "$(ratio "$(field "$ours" cpu_s)" "$(field "$peer" cpu_s)")"

  ours=$("$DRIVER" verify "$out/ours.zip")
  peer=$(timed unzip -tq "$out/ours.zip")
  printf '(e) verify   ours %ss (cpu %s) | unzip -tq %ss (cpu %s) | ratio %s (cpu %s)\n' \
    "$(field "$ours" s)" "$(field "$ours" cpu_s)" "$(field "$peer" s)" "$(field "$peer" cpu_s)" \
    "$(ratio "$(field "$ours" s)" "$(field "$peer" s)")" "$(ratio "$(field "$ours" cpu_s)" "$(field "$peer" cpu_s)")"
  rm -f "$out"/*.zip

  head -c $((1024 * 1024 * 1024)) /dev/urandom > "$WORK/gib"
  sync
  ours=$("$DRIVER" copy "$WORK/gib" "$WORK/gib.ours")
  peer=$(timed sh -c 'cp "$1" "$2" && sync "$2"' sh "$WORK/gib" "$WORK/gib.cp")
  printf '(f) copy     ours %ss | cp+sync %ss | ratio %s\n' "$(field "$ours" s)" "$(field "$peer" s)" \
    "$(ratio "$(field "$ours" s)" "$(field "$peer" s)")"
  rm -f "$WORK"/gib*

  "$DRIVER" export "$save" "$out/clipped.zip" 256 1279 >/dev/null
  python3 - "$out/clipped.zip" "$save/region" <<'PY'
import os, sys, zipfile
with zipfile.ZipFile(sys.argv[1]) as z:
    regions = [i for i in z.infolist() if i.filename.startswith("region/")]
    clipped = sum(i.file_size for i in regions)
    packed = sum(i.compress_size for i in regions)
whole = sum(os.path.getsize(os.path.join(sys.argv[2], i.filename[len("region/"):])) for i in regions)
print(f"(g) clipped 1024 x 1024 export: {len(regions)} region files, {clipped} B clipped ({packed} B packed) "
      f"vs {whole} B whole ({clipped / whole:.3f})")
PY
}
if [ "${1:-}" = "archives" ]; then archives; exit 0; fi

blocks() {
  local version dim ours theirs
  for version in 1.18.2 1.12.2; do
    dim="$WORK/blocks-$version"
    (cd "$HERE" && node peer_blocks.js generate "$version" "$dim/region")
    ours=$("$BLOCKS" sections "$dim")
    theirs=$(cd "$HERE" && node peer_blocks.js load "$version" "$dim/region")
    printf '(h) %-7s %s sections  ours %.4f s cpu  peer %.4f s cpu  ratio %s  | wall ratio %s\n' "$version" \
      "$(field "$ours" sections)" "$(field "$ours" total_cpu_s)" "$(field "$theirs" total_cpu_s)" \
      "$(ratio "$(field "$ours" total_cpu_s)" "$(field "$theirs" total_cpu_s)")" \
      "$(ratio "$(field "$ours" total_s)" "$(field "$theirs" total_s)")"
  done
  local out="$WORK/blocks-out" py
  mkdir -p "$out"
  ours=$("$BLOCKS" schem "$WORK/blocks-1.18.2" "$out")
  py=$(python3 -c 'import gzip, sys, time
data = open(sys.argv[1], "rb").read()
start = time.perf_counter()
open(sys.argv[2], "wb").write(gzip.compress(data, 9))
print(time.perf_counter() - start)' "$out/doc.nbt" "$out/py.schem")
  printf '(i) schematic 128x64x128 (%s B document, %s palette entries): read %ss  encode %ss  gzip-9 %ss (%s B) | python gzip-9 %.6fs (%s B)\n' \
    "$(field "$ours" document_bytes)" "$(field "$ours" palette)" "$(field "$ours" read_s)" "$(field "$ours" encode_s)" \
    "$(field "$ours" gzip_s)" "$(stat -c %s "$out/ours.schem")" "$py" "$(stat -c %s "$out/py.schem")"
  ours=$("$BLOCKS" obj "$out")
  printf '(j) model 64^3 checkerboard: %s B  ours %s MB/s (%ss) | one write loop %s MB/s (%ss)\n' "$(field "$ours" bytes)" \
    "$(mbps "$(field "$ours" bytes)" "$(field "$ours" obj_s)")" "$(field "$ours" obj_s)" \
    "$(mbps "$(field "$ours" bytes)" "$(field "$ours" plain_s)")" "$(field "$ours" plain_s)"
}
if [ "${1:-}" = "blocks" ]; then blocks; exit 0; fi

jobs_part() {
  cmake --build "$BUILD_DIR" --target bench_jobs >/dev/null
  local JOBS="$BUILD_DIR/bench/worlds/bench_jobs" game="$WORK/game" ours peer
  mkdir -p "$game/saves"
  "$DRIVER" save "$game/saves/Big"
  (cd "$game/saves/Big" && zip -r -6 -q "$WORK/big.zip" .)
  sync
  timed() { /usr/bin/time -f '{"s":%e,"cpu_s":%U}' "$@" 2>&1 >/dev/null | tail -n 1; }
  ours=$("$JOBS" import "$WORK/big.zip" "$game")
  peer=$(timed sh -c 'mkdir "$1" && bsdtar -xf "$2" -C "$1" && sync' sh "$WORK/bsdtar" "$WORK/big.zip")
  printf '(k) import   ours %ss | bsdtar -xf + sync %ss | ratio %s\n' "$(field "$ours" s)" "$(field "$peer" s)" \
    "$(ratio "$(field "$ours" s)" "$(field "$peer" s)")"
  rm -rf "$WORK/bsdtar" "$game"/saves/imported-* "$WORK/big.zip"
  mkdir -p "$WORK/out"
  sync
  ours=$("$JOBS" export "$game" Big "$WORK/out")
  peer=$(cd "$game/saves/Big" && timed sh -c 'zip -r -6 -q "$1" . && sync' sh "$WORK/zip.zip")
  printf '(l) export   ours %ss | zip -r -6 -q + sync %ss | ratio %s\n' "$(field "$ours" s)" "$(field "$peer" s)" \
    "$(ratio "$(field "$ours" s)" "$(field "$peer" s)")"
  rm -rf "$WORK/out" "$WORK/zip.zip" "$game"
  local dim="$WORK/blocks-1.18.2"
  [ -f "$dim/region/r.0.0.mca" ] || (cd "$HERE" && node peer_blocks.js generate 1.18.2 "$dim/region")
  ours=$("$JOBS" preview "$dim" 136 136)
  peer=$(cd "$HERE" && node peer_blocks.js preview 1.18.2 "$dim/region")
  printf '(m) preview  %s chunks  ours %ss | peer load + scan %ss | ratio %s\n' "$(field "$ours" known_chunks)" \
    "$(field "$ours" s)" "$(field "$peer" s)" "$(ratio "$(field "$ours" s)" "$(field "$peer" s)")"
}
if [ "${1:-}" = "jobs" ]; then jobs_part; exit 0; fi

compare_nbt() {
  local name=$1 file=$2 repeat=$3
  local ours theirs bytes
  ours=$("$DRIVER" nbt "$file" "$repeat")
  theirs=$(cd "$HERE" && node peer_nbt.js "$file" "$repeat")
  bytes=$(field "$ours" bytes)
  for op in read write; do
    local o_cpu t_cpu o_wall t_wall
    o_cpu=$(field "$ours" "${op}_cpu_s"); t_cpu=$(field "$theirs" "${op}_cpu_s")
    o_wall=$(field "$ours" "${op}_s"); t_wall=$(field "$theirs" "${op}_s")
    printf '%-8s %-5s ours %.6f s cpu (%s MB/s)  peer %.6f s cpu  ratio %s  | wall ratio %s\n' \
      "$name" "$op" "$o_cpu" "$(mbps "$bytes" "$o_cpu")" "$t_cpu" "$(ratio "$o_cpu" "$t_cpu")" "$(ratio "$o_wall" "$t_wall")"
  done
}
compare_nbt "(a)" "$WORK/level.nbt" "$LEVEL_REPEAT"
compare_nbt "(b)" "$WORK/bigtest.nbt" 10000

ours=$("$DRIVER" region "$WORK")
theirs=$(cd "$HERE" && node peer_anvil.js "$WORK/region")
o_cpu=$(field "$ours" total_cpu_s); t_cpu=$(field "$theirs" total_cpu_s)
printf '(c)      1024 chunks  ours %.4f s cpu (inflate %.4f s)  peer %.4f s cpu  ratio %s  | wall ratio %s\n' \
  "$o_cpu" "$(field "$ours" inflate_cpu_s)" "$t_cpu" "$(ratio "$o_cpu" "$t_cpu")" \
  "$(ratio "$(field "$ours" total_s)" "$(field "$theirs" total_s)")"

if [ "${BENCH_ARCHIVES:-0}" = "1" ]; then archives; fi
if [ "${BENCH_BLOCKS:-0}" = "1" ]; then blocks; fi
if [ "${BENCH_JOBS:-0}" = "1" ]; then jobs_part; fi
