#!/usr/bin/env bash
# The local skin service against Debian's nginx serving the same bodies at the
# same paths with the same content types, both plain HTTP on 127.0.0.1, driven
# by one load client (ours, keep-alive requested): BENCH_REQUESTS GETs of the
# texture path and as many of the session path over at most 8 connections.
#
# Our service answers "Connection: close", so for the ratio nginx also closes
# after each reply (keepalive_timeout 0) and runs one worker, as our service
# has one I/O thread. nginx with keep-alive is printed for information.
# Target: ours >= 0.8 x nginx's requests per second. Not part of the test suite.
#
#   bench/skin_service/run.sh        (BUILD_DIR, BENCH_REQUESTS, BENCH_CONNECTIONS)
set -euo pipefail

HERE=$(cd "$(dirname "$0")" && pwd)
ROOT=$(cd "$HERE/../.." && pwd)
BUILD_DIR=${BUILD_DIR:-$ROOT/build}
REQUESTS=${BENCH_REQUESTS:-10000}
CONNECTIONS=${BENCH_CONNECTIONS:-8}

command -v nginx >/dev/null || { echo "run.sh: nginx is missing (scripts/setup.sh installs it)" >&2; exit 1; }
source "$HERE/../lib/build.sh"
bench_build bench_skin_service
DRIVER="$BUILD_DIR/bench/skin_service/bench_skin_service"

WORK=$(mktemp -d /tmp/quendari-skin-bench-XXXXXX)
PIDS=()
cleanup() {
  for pid in "${PIDS[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$WORK"
}
trap cleanup EXIT

mkdir -p "$WORK/data" "$WORK/www" "$WORK/nginx"
mkfifo "$WORK/hold"
"$DRIVER" serve "$WORK/data" "$WORK/www" <"$WORK/hold" >"$WORK/serve.out" &
PIDS+=($!)
exec 9>"$WORK/hold"  # the service runs until this closes
for _ in $(seq 100); do grep -q '^port ' "$WORK/serve.out" 2>/dev/null && break; sleep 0.1; done
read -r _ OUR_PORT _ TEXTURE _ SESSION <"$WORK/serve.out"

free_port() { python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'; }
CLOSE_PORT=$(free_port)
KEEP_PORT=$(free_port)
cat >"$WORK/nginx/nginx.conf" <<CONF
daemon off;
worker_processes 1;
pid $WORK/nginx/nginx.pid;
error_log $WORK/nginx/error.log;
events { worker_connections 1024; }
http {
  access_log off;
  types { }
  default_type application/json;
  server {
    listen 127.0.0.1:$CLOSE_PORT;
    keepalive_timeout 0;
    root $WORK/www;
    location /textures/ { default_type image/png; }
  }
  server {
    listen 127.0.0.1:$KEEP_PORT;
    keepalive_timeout 65;
    keepalive_requests 100000;
    root $WORK/www;
    location /textures/ { default_type image/png; }
  }
}
CONF
nginx -p "$WORK/nginx" -c "$WORK/nginx/nginx.conf" &
PIDS+=($!)
sleep 0.5

printf '%-28s %-8s %10s %10s\n' server path "req/s" "p99 ms" >&2
run() {  # label port path
  local out
  out=$("$DRIVER" load "$2" "$3" "$REQUESTS" "$CONNECTIONS")
  read -r rps p99 failures <<<"$out"
  [ "$failures" = 0 ] || echo "run.sh: $failures failed requests for $1" >&2
  printf '%-28s %-8s %10s %10s\n' "$1" "$4" "$rps" "$p99" >&2
  echo "$rps"
}
ours_t=$(run "ours" "$OUR_PORT" "$TEXTURE" texture)
ours_s=$(run "ours" "$OUR_PORT" "$SESSION" session)
nginx_t=$(run "nginx, close after reply" "$CLOSE_PORT" "$TEXTURE" texture)
nginx_s=$(run "nginx, close after reply" "$CLOSE_PORT" "$SESSION" session)
run "nginx, keep-alive (info)" "$KEEP_PORT" "$TEXTURE" texture >/dev/null
run "nginx, keep-alive (info)" "$KEEP_PORT" "$SESSION" session >/dev/null
python3 - "$ours_t" "$nginx_t" "$ours_s" "$nginx_s" <<'PY'
import sys
ot, nt, os_, ns = map(float, sys.argv[1:])
for label, ours, peer in (("texture", ot, nt), ("session", os_, ns)):
    ratio = ours / peer
    print(f"{label}: ours / nginx = {ratio:.2f} ({'meets' if ratio >= 0.8 else 'misses'} the 0.8 target)")
PY
