#!/usr/bin/env bash
# Times a filtered catalogue search of the real launcher (headless-channel
# mode, a Fabric instance) against curl over the same addresses. A loopback
# stand-in for api.modrinth.com waits BENCH_DELAY_MS (100) before every answer
# and gives 16 hits, each with a fitting version.
#
#   cold:   `mod_catalog_search` with a query never asked before (1 search and
#           16 version checks), against one curl fetching the same 17
#           addresses in turn on one connection              (target <= 0.4)
#   repeat: the same search again within 299 s (the checks are remembered),
#           against one curl of the search address           (target <= 1.3)
#
# Both sides are timed as whole curl runs (ours: the POST to the channel),
# interleaved; medians of BENCH_ROUNDS. Request counts come from the
# stand-in's log. Not part of the test suite.
#
#   bench/catalogue/run.sh       (BUILD_DIR, BENCH_ROUNDS=10, BENCH_DELAY_MS=100)
set -euo pipefail

HERE=$(cd "$(dirname "$0")" && pwd)
ROOT=$(cd "$HERE/../.." && pwd)
BUILD_DIR=${BUILD_DIR:-$ROOT/build}
ROUNDS=${BENCH_ROUNDS:-10}
DELAY=${BENCH_DELAY_MS:-100}

source "$HERE/../lib/build.sh"
bench_require curl openssl python3

WORK=$(mktemp -d /tmp/quendari-bench-catalogue-XXXXXX)
HOSTS=(api.modrinth.com cdn.modrinth.com www.baidu.com www.cloudflare.com)
source "$HERE/../lib/https_server.sh"
source "$HERE/../lib/headless.sh"
cleanup() {
  bench_headless_stop
  bench_fake_stop
  rm -rf "$WORK"
}
trap cleanup EXIT

bench_build quendari bench_state
bench_pki
bench_fake_modrinth "$DELAY"
HOME_DIR="$WORK/home"
GAME="$WORK/game"
bench_data_folder "$HOME_DIR" fab 1.20.1 Fabric "$GAME"
bench_version_record "$GAME" 1.20.1
mkdir -p "$GAME/mods"
bench_headless_start "$HOME_DIR"

CURL=(curl -s -f --cacert "$CA" $(curl_connect_to "$FAKE_PORT"))
search() {
  bench_invoke mod_catalog_search \
    "{\"filter\":{\"kind\":\"mods\",\"instance_id\":\"fab\",\"query\":\"$1\",\"category\":\"\",\"sort\":\"relevance\",\"offset\":0}}"
}
# Times one command (its output checked by `check`); ms on stdout.
timed() {
  local t0 t1
  t0=$EPOCHREALTIME
  "$@" >"$WORK/answer.json" || return 1
  t1=$EPOCHREALTIME
  elapsed_ms "$t0" "$t1"
}
modrinth_since() { tail -n +"$(($1 + 1))" "$FAKE_LOG" | awk '$1 == "api.modrinth.com" { print "https://api.modrinth.com" $3 }'; }
hits() { python3 -c 'import json,sys; print(len(json.load(open(sys.argv[1]))["hits"]))' "$WORK/answer.json"; }

: >"$WORK/rounds.txt"
for i in $(seq "$ROUNDS"); do
  q="bench$i"
  before=$(bench_requests)
  cold=$(timed search "$q")
  cold_hits=$(hits)
  modrinth_since "$before" >"$WORK/urls.txt"
  cold_requests=$(wc -l <"$WORK/urls.txt")
  peer17=$(timed "${CURL[@]}" $(cat "$WORK/urls.txt"))

  before=$(bench_requests)
  repeat=$(timed search "$q")
  repeat_hits=$(hits)
  repeat_requests=$(modrinth_since "$before" | wc -l)
  peer1=$(timed "${CURL[@]}" "$(head -1 "$WORK/urls.txt")")
  echo "$cold $peer17 $repeat $peer1 $cold_requests $repeat_requests $cold_hits $repeat_hits" >>"$WORK/rounds.txt"
done

col() { awk -v c="$1" '{ print $c }' "$WORK/rounds.txt"; }
COLD=$(median $(col 1)); PEER17=$(median $(col 2)); REPEAT=$(median $(col 3)); PEER1=$(median $(col 4))
echo "load average: $(cut -d' ' -f1-3 /proc/loadavg), $(nproc) processors; stand-in waits $DELAY ms per answer"
echo "round  cold ms  curl17 ms  repeat ms  curl1 ms  requests  hits"
awk '{ printf "%5d %8.1f %10.1f %10.1f %9.1f  %4d/%-4d %3d/%d\n", NR, $1, $2, $3, $4, $5, $6, $7, $8 }' "$WORK/rounds.txt"
echo "search address: $(head -1 "$WORK/urls.txt")"
echo "cold:   median ours $COLD ms, curl of the same 17 addresses $PEER17 ms, ratio $(ratio "$COLD" "$PEER17") (target <= 0.4)"
echo "repeat: median ours $REPEAT ms, curl of the search address $PEER1 ms, ratio $(ratio "$REPEAT" "$PEER1") (target <= 1.3)"
