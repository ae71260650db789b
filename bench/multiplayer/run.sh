#!/usr/bin/env bash
# The peer-to-peer link against a chain of two socat relays, side by side in
# front of the same game on 127.0.0.1: ours is the guest entry (one process)
# and the host task (another), with the handshake on every connection; the
# peer is `socat TCP-LISTEN:a,fork,reuseaddr TCP:127.0.0.1:b` in front of
# `socat TCP-LISTEN:b,fork,reuseaddr TCP:127.0.0.1:<game>`. One load client
# times, five interleaved runs each: 1 GiB one way in 64 KiB writes; 20,000
# round trips of 64 bytes on one connection (p50, p99); 500 sequential
# connections with one 64-byte round trip each.
# Targets, ours over socat: bulk time <= 0.8, round-trip p50 <= 1.0,
# connections time <= 0.5. Not part of the test suite.
#
#   bench/multiplayer/run.sh        (BUILD_DIR, BENCH_RUNS)
set -euo pipefail

HERE=$(cd "$(dirname "$0")" && pwd)
ROOT=$(cd "$HERE/../.." && pwd)
BUILD_DIR=${BUILD_DIR:-$ROOT/build}
RUNS=${BENCH_RUNS:-5}

source "$HERE/../lib/build.sh"
bench_require socat python3
bench_build bench_p2p
DRIVER="$BUILD_DIR/bench/multiplayer/bench_p2p"

WORK=$(mktemp -d /tmp/quendari-p2p-bench-XXXXXX)
PIDS=()
cleanup() {
  exec 7>&- 8>&- 9>&- 2>/dev/null || true
  for pid in "${PIDS[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$WORK"
}
trap cleanup EXIT

TOKEN=$(python3 -c 'import secrets; print(secrets.token_hex(32))')
wait_port() {  # file
  for _ in $(seq 100); do grep -q '^port ' "$1" 2>/dev/null && break; sleep 0.1; done
  awk '/^port /{print $2}' "$1"
}
serve() {  # fd name args...: runs a serving role until the fifo closes
  local fd=$1 name=$2
  shift 2
  mkfifo "$WORK/$name.hold"
  "$DRIVER" "$@" <"$WORK/$name.hold" >"$WORK/$name.out" &
  PIDS+=($!)
  eval "exec $fd>\"$WORK/$name.hold\""
}

serve 7 game game
GAME=$(wait_port "$WORK/game.out")
serve 8 host host "$GAME" "$TOKEN"
HOST=$(wait_port "$WORK/host.out")
serve 9 guest guest "$HOST" "$TOKEN"
OURS=$(wait_port "$WORK/guest.out")

free_port() { python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'; }
B=$(free_port)
A=$(free_port)
socat TCP-LISTEN:"$B",fork,reuseaddr TCP:127.0.0.1:"$GAME" &
PIDS+=($!)
socat TCP-LISTEN:"$A",fork,reuseaddr TCP:127.0.0.1:"$B" &
PIDS+=($!)
sleep 0.5

: >"$WORK/results"
for run in $(seq "$RUNS"); do
  for kind in bulk rtt conns; do
    for side in ours socat; do
      port=$OURS
      [ "$side" = socat ] && port=$A
      out=$("$DRIVER" load "$port" "$kind") || { echo "run.sh: $side $kind failed in run $run" >&2; exit 1; }
      echo "$side $kind $out" >>"$WORK/results"
    done
  done
done

python3 - "$WORK/results" "$(nproc)" <<'PY'
import statistics, sys
rows = [line.split() for line in open(sys.argv[1])]
def median(side, kind, column=2):
    return statistics.median(float(r[column]) for r in rows if r[0] == side and r[1] == kind)
bulk = (median("ours", "bulk"), median("socat", "bulk"))
p50 = (median("ours", "rtt"), median("socat", "rtt"))
p99 = (median("ours", "rtt", 3), median("socat", "rtt", 3))
conns = (median("ours", "conns"), median("socat", "conns"))
print(f"cores {sys.argv[2]}, medians of {len([r for r in rows if r[0]=='ours' and r[1]=='bulk'])} interleaved runs")
print(f"{'measure':<28}{'ours':>12}{'socat':>12}{'ratio':>9}{'target':>10}")
for name, (ours, peer), target in [
    ("1 GiB one way (s)", bulk, "<= 0.8"),
    ("round trip p50 (us)", p50, "<= 1.0"),
    ("round trip p99 (us)", p99, "-"),
    ("500 connections (s)", conns, "<= 0.5"),
]:
    print(f"{name:<28}{ours:>12.3f}{peer:>12.3f}{ours / peer:>9.3f}{target:>10}")
PY
