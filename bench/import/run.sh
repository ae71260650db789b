#!/usr/bin/env bash
# Times a copy import of another launcher's game folder through the real
# launcher against plain copies of the same tree:
#
#   fixture: a generated .minecraft of about 100,000 files and 2 GiB (asset
#            objects of 1-64 KiB, libraries, a 20 MiB core JAR, two saves with
#            region files of 1-8 MiB, mods), on the same file system as the
#            launcher's data folder; the page cache warmed once
#   ours:    the launcher in headless-channel mode: scan_external_instances of
#            the folder, then import_external_instances (copy) of its version,
#            from the first call to the job's final "job-progress" event
#   peers:   `cp -a` then `sync`, and `rsync -a` then `sync`, of the same tree
#   rounds:  interleaved, BENCH_ROUNDS (3) of each; copies removed and synced
#            away between rounds
#
# Targets: median ours <= 1.2 x cp -a, <= 1.0 x rsync -a. Not part of the
# test suite.
#
#   bench/import/run.sh          (BUILD_DIR, BENCH_ROUNDS=3, BENCH_SCALE=1.0)
set -euo pipefail

HERE=$(cd "$(dirname "$0")" && pwd)
ROOT=$(cd "$HERE/../.." && pwd)
BUILD_DIR=${BUILD_DIR:-$ROOT/build}
ROUNDS=${BENCH_ROUNDS:-3}
SCALE=${BENCH_SCALE:-1.0}

source "$HERE/../lib/build.sh"
source "$HERE/../lib/headless.sh"
bench_require curl python3 rsync cp sync

# Beside the build, so the tree and the data folder share one file system.
WORK=$(mktemp -d "$BUILD_DIR/quendari-bench-import-XXXXXX")
EVENTS_PID=""
cleanup() {
  bench_headless_stop
  if [ -n "$EVENTS_PID" ]; then kill "$EVENTS_PID" 2>/dev/null || true; wait "$EVENTS_PID" 2>/dev/null || true; fi
  rm -rf "$WORK"
}
trap cleanup EXIT

bench_build quendari
SOURCE="$WORK/source/.minecraft"
python3 "$HERE/make_tree.py" "$SOURCE" "$SCALE"
FILES=$(find "$SOURCE" -type f | wc -l)
BYTES=$(du -sb "$SOURCE" | cut -f1)
# Warm cache: every source byte read once before any round.
find "$SOURCE" -type f -print0 | xargs -0 cat >/dev/null
sync

HOME_DIR="$WORK/home"
mkdir -p "$HOME_DIR/data"
bench_headless_start "$HOME_DIR"
curl -sN "http://127.0.0.1:$Q_PORT/events?token=$Q_TOKEN" >"$WORK/events.log" &
EVENTS_PID=$!
INSTANCES="$HOME_DIR/data/app.tolvaren.launcher/instances"

ours() {
  local t0 t1 scan key job
  t0=$EPOCHREALTIME
  scan=$(bench_invoke scan_external_instances "{\"source\":\"$SOURCE\"}")
  # Read without starting a process: only the calls and the copy are timed.
  [[ $scan =~ \"key\":\"([0-9a-f]{64})\" ]] || { echo "the scan found nothing: $scan" >&2; exit 1; }
  key=${BASH_REMATCH[1]}
  job=$(bench_invoke import_external_instances "{\"request\":{\"keys\":[\"$key\"],\"mode\":\"copy\"}}" | tr -d '"')
  until grep -q "\"id\":\"$job\".*\"done\":true" "$WORK/events.log"; do sleep 0.005; done
  t1=$EPOCHREALTIME
  grep "\"id\":\"$job\".*\"done\":true" "$WORK/events.log" | grep -q '"error":null' ||
    { echo "the import failed: $(grep "\"id\":\"$job\".*\"done\":true" "$WORK/events.log")" >&2; exit 1; }
  elapsed_ms "$t0" "$t1"
}

peer() {
  local t0 t1
  t0=$EPOCHREALTIME
  "$@"
  sync
  t1=$EPOCHREALTIME
  elapsed_ms "$t0" "$t1"
}

tidy() {
  rm -rf "$WORK/copy" "$INSTANCES"
  sync
}

OURS=() CP=() RSYNC=()
tidy
for round in $(seq "$ROUNDS"); do
  OURS+=("$(ours)"); tidy
  CP+=("$(peer cp -a "$SOURCE" "$WORK/copy")"); tidy
  RSYNC+=("$(peer rsync -a "$SOURCE/" "$WORK/copy/")"); tidy
  echo "round $round: ours ${OURS[-1]} ms, cp -a ${CP[-1]} ms, rsync -a ${RSYNC[-1]} ms" >&2
done

OURS_MED=$(median "${OURS[@]}")
CP_MED=$(median "${CP[@]}")
RSYNC_MED=$(median "${RSYNC[@]}")
echo "tree: $FILES files, $BYTES bytes; cores: $(nproc); rounds: $ROUNDS"
echo "scan + copy import (median): $OURS_MED ms"
echo "cp -a + sync (median):       $CP_MED ms   ours / cp -a    = $(ratio "$OURS_MED" "$CP_MED")  (target <= 1.2)"
echo "rsync -a + sync (median):    $RSYNC_MED ms   ours / rsync -a = $(ratio "$OURS_MED" "$RSYNC_MED")  (target <= 1.0)"
