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
# Previews part (`run.sh previews`), through the launcher's headless channel
# with a large machine (QUENDARI_MEMINFO), timed from the request to the
# answer's last byte, medians of 5:
#   (e) colour preview of a Sponge file with exactly 200,000 exposed faces:
#       cold (five files of the same blocks, parse and mesh) and warm (the same
#       file again; a mesh this size is over the parse cache's 16 MiB, so it
#       is built again)
#   (f) precise preview of 1,000 block states (33,334 blocks, 200,000 faces)
#       over a client jar of 1,000 textures (16 x 16) and 4,000 models
#   (g) our base64 of the colour mesh's vertex bytes beside coreutils
#       `base64 -w0` of the same bytes
#
#   bench/schematics/run.sh [previews]          (BUILD_DIR)
set -euo pipefail

HERE=$(cd "$(dirname "$0")" && pwd)
ROOT=$(cd "$HERE/../.." && pwd)
BUILD_DIR=${BUILD_DIR:-$ROOT/build}

previews() {
  source "$HERE/../lib/headless.sh"
  bench_require curl base64 python3
  bench_build quendari bench_state bench_schematics
  local home="$WORK/home" game="$WORK/game" t0 t1 answer
  mkdir -p "$home"
  bench_data_folder "$home" bench 1.20.1 原版 "$game"
  "$DRIVER" preview-inputs "$game"
  # 32 GiB installed, 16 GiB free: the large profile.
  printf 'MemTotal:       33554432 kB\nMemFree:        1000 kB\nMemAvailable:   16777216 kB\n' >"$WORK/meminfo"
  # Nothing outside is reached: no connect-to map, no extra CA.
  connect_to() { :; }
  CA=/dev/null FAKE_PORT=0 QUENDARI_MEMINFO="$WORK/meminfo" bench_headless_start "$home"
  trap 'bench_headless_stop; rm -rf "$WORK"' EXIT
  # From the request to the answer's last byte, as curl measures it; the
  # answer is kept in a file (it holds a mesh of tens of megabytes).
  preview_ms() {
    local out
    out=$(curl -s -o "$WORK/answer.json" -w '%{http_code} %{time_total}' -X POST -H "Authorization: Bearer $Q_TOKEN" \
      -H 'Content-Type: application/json' --data-binary "{\"id\":\"bench\",\"name\":\"$1\",\"precise\":$2}" \
      "http://127.0.0.1:$Q_PORT/invoke/schematic_preview")
    [ "${out%% *}" = 200 ] || { echo "schematic_preview answered ${out%% *}: $(head -c 300 "$WORK/answer.json")" >&2; return 1; }
    awk -v s="${out#* }" 'BEGIN { printf "%.1f", s * 1000 }'
  }
  answer_field() { python3 -c 'import json,sys; print(json.load(open(sys.argv[1]))[sys.argv[2]])' "$WORK/answer.json" "$1"; }
  local cold=() warm=() precise=() n
  for n in 1 2 3 4 5; do cold+=("$(preview_ms "colour-$n.schem" false)"); done
  local colour_faces
  colour_faces=$(answer_field faces)
  preview_ms colour-0.schem false >/dev/null
  for n in 1 2 3 4 5; do warm+=("$(preview_ms colour-0.schem false)"); done
  printf '(e) colour preview, %s faces: cold %s ms, warm %s ms (medians of 5; targets 500 and 200)\n' \
    "$colour_faces" "$(median "${cold[@]}")" "$(median "${warm[@]}")"
  preview_ms precise.schem true >/dev/null
  for n in 1 2 3 4 5; do precise+=("$(preview_ms precise.schem true)"); done
  printf '(f) precise preview, 1,000 states, %s faces: %s ms (median of 5; target 1500); %s\n' \
    "$(answer_field faces)" "$(median "${precise[@]}")" "$(answer_field warning)"
  bench_headless_stop
  local ours theirs=()
  ours=$("$DRIVER" base64 "$game/schematics/colour-0.schem")
  for n in 1 2 3 4 5 6; do
    t0=$EPOCHREALTIME
    base64 -w0 "$game/schematics/colour-0.schem.bin" >/dev/null
    t1=$EPOCHREALTIME
    [ "$n" = 1 ] || theirs+=("$(elapsed_ms "$t0" "$t1")")
  done
  local ours_ms
  ours_ms=$(awk -v s="$(field "$ours" s)" 'BEGIN { printf "%.1f", s * 1000 }')
  printf '(g) base64 of %s vertex bytes: ours %s ms, base64 -w0 %s ms, ratio %s (target 1.0)\n' "$(field "$ours" bytes)" \
    "$ours_ms" "$(median "${theirs[@]}")" "$(ratio "$ours_ms" "$(median "${theirs[@]}")")"
  local precise_in
  precise_in=$("$DRIVER" precise "$game")
  ms() { awk -v s="$1" 'BEGIN { printf "%.1f", s * 1000 }'; }
  printf '    in process: colour parse %s ms, mesh %s ms, base64 %s ms, the answer as JSON text %s ms; precise mesh %s ms\n' \
    "$(ms "$(field "$ours" parse_s)")" "$(ms "$(field "$ours" mesh_s)")" "$ours_ms" "$(ms "$(field "$ours" json_s)")" \
    "$(ms "$(field "$precise_in" s)")"
}

if [ "${1:-}" = "previews" ]; then
  source "$HERE/../lib/build.sh"
  DRIVER="$BUILD_DIR/bench/schematics/bench_schematics"
  WORK=$(mktemp -d /tmp/quendari-bench-schematics-XXXXXX)
  trap 'rm -rf "$WORK"' EXIT
  echo "machine: $(nproc) cores, load $(cut -d' ' -f1-3 /proc/loadavg)"
  field() { python3 -c 'import json,sys; print(json.loads(sys.argv[1])[sys.argv[2]])' "$1" "$2"; }
  previews
  exit 0
fi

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
