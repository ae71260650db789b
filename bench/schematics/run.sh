#!/usr/bin/env bash
# Times the structure-file reader against independent implementations on
# files generated at run time within the large profile:
#
#   (a) Sponge v2, 1024 x 16 x 128, 23 % non-air, 1,000 palette names of 1.20.1
#   (b) MCEdit 256 x 32 x 256, 16 legacy pairs, no AddBlocks
#   (c) Litematica v6, 32 regions of 64 x 16 x 64 in an 8 x 4 grid, 256-entry palettes
#   (d) Sponge 64^3 with 100,000 blocks (the thumbnail is drawn)
#
# Ours: parse_schematic of the gzip bytes in memory under the large profile,
# median of 5 after a warm-up, with the phases apart (unpack, pre-scan,
# decode, the family's reader, the finish with colours, faces and thumbnail).
# Peers, timed in node the same way: prismarine-schematic 1.3 Schematic.read
# for (a), (b), (d); prismarine-nbt 2.8 parse plus a loop unpacking every
# region's BlockStates for (c). Ratios are ours / peer (lower is better).
#
#   bench/schematics/run.sh          (BUILD_DIR)
set -euo pipefail

HERE=$(cd "$(dirname "$0")" && pwd)
ROOT=$(cd "$HERE/../.." && pwd)
BUILD_DIR=${BUILD_DIR:-$ROOT/build}

command -v node >/dev/null || { echo "run.sh: node is missing (scripts/setup.sh installs it)" >&2; exit 1; }
if [ ! -d "$HERE/node_modules/prismarine-schematic" ]; then
  echo "run.sh: installing the node peers (minecraft-data brings ~500 MB of game data)" >&2
  (cd "$HERE" && npm ci --no-audit --no-fund --loglevel=error)
fi
source "$HERE/../lib/build.sh"
bench_build bench_schematics
DRIVER="$BUILD_DIR/bench/schematics/bench_schematics"

WORK=$(mktemp -d /tmp/quendari-bench-schematics-XXXXXX)
trap 'rm -rf "$WORK"' EXIT

field() { python3 -c 'import json,sys; print(json.loads(sys.argv[1])[sys.argv[2]])' "$1" "$2"; }
ratio() { python3 -c 'import sys; print(f"{float(sys.argv[1]) / float(sys.argv[2]):.3f}")' "$1" "$2"; }

echo "machine: $(nproc) cores, load $(cut -d' ' -f1-3 /proc/loadavg)"
(cd "$HERE" && node peer_schematics.js names) > "$WORK/names.txt"
"$DRIVER" inputs "$WORK" "$WORK/names.txt"

for item in "a a.schem schem" "b b.schematic schematic" "c c.litematic litematic" "d d.schem schem"; do
  set -- $item
  ours=$("$DRIVER" parse "$WORK/$2" "$3")
  theirs=$(cd "$HERE" && node peer_schematics.js read "$WORK/$2" "$3")
  printf '(%s) %-12s %9s B  ours %.4f s (unpack %.4f, pre-scan %.4f, decode %.4f, reader %.4f, finish %.4f; %s blocks, %s faces, thumbnail %s)  peer %.4f s  ratio %s\n' \
    "$1" "$2" "$(stat -c %s "$WORK/$2")" "$(field "$ours" s)" "$(field "$ours" unpack_s)" "$(field "$ours" prescan_s)" \
    "$(field "$ours" decode_s)" "$(field "$ours" blocks_s)" "$(field "$ours" finish_s)" "$(field "$ours" block_count)" \
    "$(field "$ours" face_count)" "$(field "$ours" thumbnail)" "$(field "$theirs" s)" \
    "$(ratio "$(field "$ours" s)" "$(field "$theirs" s)")"
done
