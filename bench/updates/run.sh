#!/usr/bin/env bash
# Times the background mod-update check (check_mod_updates, in process, every
# pause of Timeouts set to 0) on a Fabric instance with BENCH_JARS (230)
# generated jars of 50 KiB-2 MiB, each its own project. A loopback stand-in for
# api.modrinth.com waits BENCH_DELAY_MS (50) before every answer and knows
# every hash.
#
#   cold:  no inventory or update cache (2 x 3 requests for the hashes in
#          chunks of 100, 3 for the projects), against a Python standard
#          library peer hashing the same files and asking one mod at a time on
#          one keep-alive connection (one-hash /version_files and
#          /version_files/update, one /projects per project)  (target <= 0.1)
#   hash:  the check's hashing helper over the same files, against
#          sha1sum over them                                  (target <= 1.2)
#   warm:  the folder unchanged: its time, and the jars strace shows opened
#          (also with the inventory cache a catalogue install leaves)
#   also one cold run with the shipped pauses.
#
# Medians of BENCH_ROUNDS, ours and peer interleaved, the page cache warmed
# first. Not part of the test suite.
#
#   bench/updates/run.sh         (BUILD_DIR, BENCH_ROUNDS=5, BENCH_JARS=230, BENCH_DELAY_MS=50)
set -euo pipefail

HERE=$(cd "$(dirname "$0")" && pwd)
ROOT=$(cd "$HERE/../.." && pwd)
BUILD_DIR=${BUILD_DIR:-$ROOT/build}
ROUNDS=${BENCH_ROUNDS:-5}
JARS=${BENCH_JARS:-230}
DELAY=${BENCH_DELAY_MS:-50}

source "$HERE/../lib/build.sh"
bench_require openssl python3 sha1sum strace

WORK=$(mktemp -d /tmp/quendari-bench-updates-XXXXXX)
HOSTS=(api.modrinth.com cdn.modrinth.com www.baidu.com www.cloudflare.com)
source "$HERE/../lib/https_server.sh"
source "$HERE/../lib/headless.sh"
cleanup() {
  bench_fake_stop
  rm -rf "$WORK"
}
trap cleanup EXIT

bench_build bench_updates bench_state
DRIVER="$BUILD_DIR/bench/updates/bench_updates"
bench_pki
GAME="$WORK/game"
MODS="$GAME/mods"
echo "making $JARS jars ..."
python3 "$HERE/make_jars.py" "$MODS" "$JARS" >"$WORK/hashes.txt"
bench_fake_modrinth "$DELAY" "$WORK/hashes.txt"
bench_data_folder "$WORK/home" fab 1.20.1 Fabric "$GAME"
bench_version_record "$GAME" 1.20.1
cat "$MODS"/*.jar >/dev/null

ours() {
  QUENDARI_CONNECT_TO=$(connect_to "$FAKE_PORT") QUENDARI_EXTRA_CA="$CA" "$DRIVER" check "$DATA" "$@"
}
modrinth_since() { tail -n +"$(($1 + 1))" "$FAKE_LOG" | awk '$1 == "api.modrinth.com"' | wc -l; }
sha1sum_ms() {
  local t0 t1
  t0=$EPOCHREALTIME
  sha1sum "$MODS"/*.jar >/dev/null
  t1=$EPOCHREALTIME
  elapsed_ms "$t0" "$t1"
}

: >"$WORK/cold.txt"; : >"$WORK/hash.txt"; : >"$WORK/warm.txt"
for _ in $(seq "$ROUNDS"); do
  before=$(bench_requests)
  read -r ms rows known updates events < <(ours zero cold)
  ours_requests=$(modrinth_since "$before")
  before=$(bench_requests)
  read -r peer peer_hash peer_requests peer_known peer_updates \
    < <(python3 "$HERE/peer_check.py" "$MODS" "$FAKE_PORT" "$CA" 1.20.1 fabric)
  echo "$ms $peer $ours_requests $(modrinth_since "$before") $rows $known $updates $events $peer_known $peer_updates" >>"$WORK/cold.txt"

  before=$(bench_requests)
  read -r warm rows _ _ _ < <(ours zero warm)
  echo "$warm $(modrinth_since "$before")" >>"$WORK/warm.txt"

  read -r hash files < <("$DRIVER" hash "$MODS")
  echo "$hash $(sha1sum_ms)" >>"$WORK/hash.txt"
done

# The warm run once more under strace: which jars it opens. Nothing but a
# catalogue install writes the inventory cache, so the scan may read the jars'
# metadata; the run is repeated with that cache written first.
jars_opened() {
  QUENDARI_CONNECT_TO=$(connect_to "$FAKE_PORT") QUENDARI_EXTRA_CA="$CA" \
    strace -f -qq -e trace=open,openat,openat2 -o "$WORK/strace.txt" "$DRIVER" check "$DATA" zero "$1" >/dev/null
  grep -v ENOENT "$WORK/strace.txt" | grep -c '\.jar"' || true
}
JARS_OPENED=$(jars_opened warm)
read -r inventory_ms _ _ _ _ < <(ours zero inventory)
JARS_OPENED_INVENTORY=$(jars_opened warm)

before=$(bench_requests)
read -r default_ms _ _ _ default_events < <(ours default cold)
default_requests=$(modrinth_since "$before")

col() { awk -v c="$2" '{ print $c }' "$WORK/$1.txt"; }
COLD=$(median $(col cold 1)); PEER=$(median $(col cold 2))
HASH=$(median $(col hash 1)); SUM=$(median $(col hash 2)); WARM=$(median $(col warm 1))
echo "load average: $(cut -d' ' -f1-3 /proc/loadavg), $(nproc) processors"
echo "$JARS jars, $(du -sm "$MODS" | cut -f1) MiB; stand-in waits $DELAY ms per answer; $ROUNDS rounds"
echo "cold:  ours ms  peer ms  requests ours/peer  rows known updates events | peer known updates"
awk '{ printf "   %9.1f %8.1f  %6d/%-6d  %4d %5d %7d %6d | %10d %7d\n", $1, $2, $3, $4, $5, $6, $7, $8, $9, $10 }' "$WORK/cold.txt"
echo "hash:  ours ms  sha1sum ms"
awk '{ printf "   %9.1f %10.1f\n", $1, $2 }' "$WORK/hash.txt"
echo "warm:  ours ms  requests"
awk '{ printf "   %9.1f %9d\n", $1, $2 }' "$WORK/warm.txt"
echo "cold:  median ours $COLD ms, peer $PEER ms, ratio $(ratio "$COLD" "$PEER") (target <= 0.1)"
echo "hash:  median ours $HASH ms, sha1sum $SUM ms, ratio $(ratio "$HASH" "$SUM") (target <= 1.2)"
echo "warm:  median ours $WARM ms; jars opened under strace: $JARS_OPENED"
echo "warm with the inventory cache written: $inventory_ms ms; jars opened under strace: $JARS_OPENED_INVENTORY"
echo "default pacing, cold: $default_ms ms, $default_requests requests, $default_events event(s)"
