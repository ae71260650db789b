#!/usr/bin/env bash
# Times the world page's management commands through the headless command
# channel against the same work done by common tools:
#
#   (a) list_worlds on BENCH_SAVES generated saves (about 5 KB level.dat with 60
#       rules, 12 KiB icon.png) vs a node script with prismarine-nbt doing the
#       same reads and printing the same JSON text, timed inside node
#   (b) move_world of a BENCH_MOVE_FILES-file save to another file system
#       (/dev/shm) vs cp -r, sha1sum of both trees, sync and rm -rf
#   (c) delete_world of that save vs rm -rf
#
# Each figure is the best of BENCH_REPEAT runs; ratios are ours / peer (lower
# is better). Not part of the test suite. On a shared machine run it with a
# raised priority:   nice -n -15 bench/worlds/run_management.sh
set -euo pipefail

HERE=$(cd "$(dirname "$0")" && pwd)
ROOT=$(cd "$HERE/../.." && pwd)
BUILD_DIR=${BUILD_DIR:-$ROOT/build}
SAVES=${BENCH_SAVES:-200}
MOVE_FILES=${BENCH_MOVE_FILES:-10000}
REPEAT=${BENCH_REPEAT:-3}

source "$HERE/../lib/build.sh"
bench_require node curl sha1sum python3
[ -d "$ROOT/tests/peers/node_modules/prismarine-nbt" ] || { echo "run_management.sh: run scripts/setup.sh (tests/peers)" >&2; exit 1; }
export NODE_PATH="$ROOT/tests/peers/node_modules"

bench_build quendari -j "${BENCH_JOBS:-4}"

WORK=$(mktemp -d /tmp/quendari-bench-XXXXXX)
OTHER=$(mktemp -d /dev/shm/quendari-bench-XXXXXX)
PID=""
cleanup() {
  if [ -n "$PID" ]; then kill "$PID" 2>/dev/null || true; wait "$PID" 2>/dev/null || true; fi
  rm -rf "$WORK" "$OTHER"
}
trap cleanup EXIT
if [ "$(stat -c %d "$WORK")" = "$(stat -c %d "$OTHER")" ]; then
  echo "run_management.sh: /dev/shm is on the same file system as /tmp here; (b) would be a rename" >&2
  exit 1
fi

GAME="$WORK/game"
DATA="$WORK/xdg/app.tolvaren.launcher"
mkdir -p "$GAME/saves" "$DATA"
python3 - "$DATA/state.json" "$GAME" <<'PY'
import json, sys
state = {"instances": [{"id": "bench", "name": "bench", "version": "1.21", "loader": "vanilla",
                        "game_dir": sys.argv[2], "managed": True, "memory_mb": 0, "last_played": None,
                        "created_at": 0, "auto_tolvaren_game": False}],
         "settings": {}, "accounts": [], "account": None, "active_account_id": None, "format_version": 4}
json.dump(state, open(sys.argv[1], "w"))
PY

echo "making $SAVES saves ..."
node "$HERE/list_worlds_peer.js" generate "$GAME/saves" "$SAVES"

QUENDARI_CHANNEL=http XDG_DATA_HOME="$WORK/xdg" HOME="$WORK" "$BUILD_DIR/src/app/quendari" >"$WORK/out.txt" 2>"$WORK/err.txt" &
PID=$!
for _ in $(seq 100); do grep -q '^channel:' "$WORK/out.txt" 2>/dev/null && break; sleep 0.1; done
URL=$(sed -n 's/^channel: \(http:\/\/[^/]*\)\/?token=.*/\1/p' "$WORK/out.txt")
TOKEN=$(sed -n 's/^channel: .*token=//p' "$WORK/out.txt")
[ -n "$URL" ] || { echo "run_management.sh: the channel did not start" >&2; cat "$WORK/err.txt" >&2; exit 1; }

# Seconds of one call; its answer goes to $WORK/answer.json.
invoke() {
  local status
  status=$(curl -s -o "$WORK/answer.json" -w '%{http_code} %{time_total}' -X POST \
    -H "Authorization: Bearer $TOKEN" -H 'Content-Type: application/json' -d "$2" "$URL/invoke/$1")
  [ "${status%% *}" = 200 ] || { echo "run_management.sh: $1 answered ${status%% *}: $(cat "$WORK/answer.json")" >&2; exit 1; }
  echo "${status#* }"
}
best() { sort -g | head -n1; }
now() { date +%s.%N; }
ratio() { python3 -c "print(f'{$1 / $2:.2f}')"; }

# --- (a) listing ---
ours_list=$(for _ in $(seq "$REPEAT"); do invoke list_worlds '{"id":"bench"}'; done | best)
peer_list=$(node "$HERE/list_worlds_peer.js" list "$GAME/saves" "$REPEAT" 2>"$WORK/peer_time.txt" >"$WORK/peer.json"; cat "$WORK/peer_time.txt")
cmp -s "$WORK/answer.json" "$WORK/peer.json" || { echo "run_management.sh: list_worlds answers differ from the peer's" >&2; exit 1; }

# --- (b) move and (c) deletion ---
make_big_save() {
  python3 - "$1" "$MOVE_FILES" <<'PY'
import os, sys
root, count = sys.argv[1], int(sys.argv[2])
os.makedirs(root)
with open(os.path.join(root, "level.dat"), "wb") as f:
    f.write(b"\x1f\x8b" + os.urandom(2000))
for i in range(count - 1):
    folder = os.path.join(root, "region", f"d{i // 100}")
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, f"f{i}.dat"), "wb") as f:
        f.write(os.urandom(1024 + (i * 7919) % 15360))
PY
}
tree_sums() { (cd "$1" && find . -type f -print0 | sort -z | xargs -0 sha1sum); }

ours_move=""; peer_move=""; ours_delete=""; peer_delete=""
for _ in $(seq "$REPEAT"); do
  rm -rf "$OTHER/Big" "$GAME/saves/Big"; sync
  make_big_save "$GAME/saves/Big"; sync
  ours_move+=$(invoke move_world "{\"id\":\"bench\",\"name\":\"Big\",\"destination\":\"$OTHER\"}")$'\n'
  [ -f "$OTHER/Big/level.dat" ] && [ ! -e "$GAME/saves/Big" ] || { echo "run_management.sh: move_world did not move" >&2; exit 1; }

  rm -rf "$OTHER/Big"; make_big_save "$WORK/peer-src"; sync
  start=$(now)
  cp -r "$WORK/peer-src" "$OTHER/Big"
  [ "$(tree_sums "$WORK/peer-src" | sha1sum)" = "$(tree_sums "$OTHER/Big" | sha1sum)" ]
  sync
  rm -rf "$WORK/peer-src"
  peer_move+=$(python3 -c "print($(now) - $start)")$'\n'

  make_big_save "$GAME/saves/Big"; sync
  ours_delete+=$(invoke delete_world '{"id":"bench","name":"Big"}')$'\n'
  make_big_save "$WORK/peer-src"; sync
  start=$(now)
  rm -rf "$WORK/peer-src"
  peer_delete+=$(python3 -c "print($(now) - $start)")$'\n'
done
ours_move=$(printf '%s' "$ours_move" | best); peer_move=$(printf '%s' "$peer_move" | best)
ours_delete=$(printf '%s' "$ours_delete" | best); peer_delete=$(printf '%s' "$peer_delete" | best)

printf '%-52s %10s %10s %7s %7s\n' "" "ours (s)" "peer (s)" "ratio" "target"
printf '%-52s %10.4f %10.4f %7s %7s\n' "(a) list_worlds, $SAVES saves vs prismarine-nbt" "$ours_list" "$peer_list" "$(ratio "$ours_list" "$peer_list")" "0.5"
printf '%-52s %10.4f %10.4f %7s %7s\n' "(b) move_world, $MOVE_FILES files, other fs vs cp+sha1sum+sync+rm" "$ours_move" "$peer_move" "$(ratio "$ours_move" "$peer_move")" "1.0"
printf '%-52s %10.4f %10.4f %7s %7s\n' "(c) delete_world, $MOVE_FILES files vs rm -rf" "$ours_delete" "$peer_delete" "$(ratio "$ours_delete" "$peer_delete")" "1.5"
