#!/usr/bin/env bash
# Times the launcher's downloads against aria2c and curl on the same files,
# served by a local nginx (HTTPS with a throw-away CA, HTTP/1.1 and HTTP/2):
#
#   (a) many small files (1-64 KiB) with SHA-1, 32 callers of download_with_fallback
#       vs aria2c -j32 (same checksums) and curl --parallel --parallel-max 32
#   (b) one large file with SHA-1 vs curl and aria2c -x1
#   (c) one version jar on a server capping each connection's rate:
#       our segmented way vs our single stream and aria2c -x4
#   (d) the run of (a) again with every file present vs sha1sum -c
#
# Each figure is the best of BENCH_REPEAT runs; ratios are ours / peer (lower
# is better). Not part of the test suite. On a machine shared with other work,
# run it with a raised priority (every tool and the server inherit it):
#
#   nice -n -15 bench/downloads/run.sh   (BUILD_DIR, BENCH_FILES, BENCH_BIG_MIB,
#                                         BENCH_JAR_MIB, BENCH_RATE, BENCH_REPEAT)
set -euo pipefail

HERE=$(cd "$(dirname "$0")" && pwd)
ROOT=$(cd "$HERE/../.." && pwd)
BUILD_DIR=${BUILD_DIR:-$ROOT/build}
FILES=${BENCH_FILES:-5000}
BIG_MIB=${BENCH_BIG_MIB:-256}
JAR_MIB=${BENCH_JAR_MIB:-64}
RATE=${BENCH_RATE:-8m}
REPEAT=${BENCH_REPEAT:-3}

source "$HERE/../lib/build.sh"
bench_require nginx aria2c curl sha1sum openssl python3 unshare

bench_build bench_downloads
DRIVER="$BUILD_DIR/bench/downloads/bench_downloads"

WORK=$(mktemp -d /tmp/quendari-bench-XXXXXX)
NGINX_PID=""
cleanup() {
  bench_stop_nginx
  rm -rf "$WORK"
}
trap cleanup EXIT

HOSTS=(resources.download.minecraft.net piston-data.mojang.com bmclapi2.bangbang93.com)

# --- certificates: a CA and one server certificate for the real names ---
source "$HERE/../lib/https_server.sh"
bench_pki

# --- served files ---
SRV="$WORK/srv"
mkdir -p "$SRV"
echo "making $FILES small files, one ${BIG_MIB} MiB file and one ${JAR_MIB} MiB jar ..."
"$DRIVER" make-small "$SRV" "$FILES" "$WORK/small.txt"
BIG_SHA=$("$DRIVER" make-one "$WORK/big.tmp" $((BIG_MIB * 1048576)))
mkdir -p "$SRV/v1/objects/$BIG_SHA" && mv "$WORK/big.tmp" "$SRV/v1/objects/$BIG_SHA/big.bin"
JAR_SHA=$("$DRIVER" make-one "$WORK/jar.tmp" $((JAR_MIB * 1048576)))
mkdir -p "$SRV/v1/objects/$JAR_SHA" && mv "$WORK/jar.tmp" "$SRV/v1/objects/$JAR_SHA/client.jar"

# --- nginx: one server with HTTP/2, one HTTP/1.1 server capping each connection ---
CAPPED_PORT=$(free_port)
bench_nginx "$SRV" "  server {
    listen 127.0.0.1:$CAPPED_PORT ssl;
    root $SRV;
    limit_rate $RATE;
  }"

# aria2c cannot map names to addresses: it runs in its own mount namespace
# with a hosts file that does, and is given the server's port in the address.
printf '127.0.0.1 localhost %s\n' "${HOSTS[*]}" >"$WORK/hosts"
aria() { unshare -m sh -c 'mount --bind "$0" /etc/hosts && exec aria2c "$@"' "$WORK/hosts" \
  --ca-certificate="$CA" --console-log-level=error --summary-interval=0 --download-result=hide \
  --allow-overwrite=true --auto-file-renaming=false --file-allocation=none "$@"; }

ours() { QUENDARI_CONNECT_TO=$(connect_to "$1") QUENDARI_EXTRA_CA="$CA" "$DRIVER" "${@:2}"; }

# --- lists for the three tools ---
: >"$WORK/ours.txt"; : >"$WORK/aria.txt"; : >"$WORK/curl.cfg"; : >"$WORK/check.txt"
while read -r rel sha _; do
  echo "https://resources.download.minecraft.net/$rel $sha $rel" >>"$WORK/ours.txt"
  printf 'https://resources.download.minecraft.net:%s/%s\n  out=%s\n  checksum=sha-1=%s\n' "$PORT" "$rel" "$rel" "$sha" >>"$WORK/aria.txt"
  printf 'url = "https://resources.download.minecraft.net/%s"\noutput = "%s"\n' "$rel" "$rel" >>"$WORK/curl.cfg"
  echo "$sha  $rel" >>"$WORK/check.txt"
done <"$WORK/small.txt"

# Best wall time of REPEAT runs of a command; `prepare` runs before each.
best() { # prepare-command command...
  local prepare=$1 best="" i start end t
  shift
  for i in $(seq "$REPEAT"); do
    eval "$prepare"
    start=$(date +%s.%N)
    if ! "$@" >"$WORK/out.log" 2>&1; then
      echo "failed: $*" >&2
      tail -5 "$WORK/out.log" >&2
      exit 1
    fi
    end=$(date +%s.%N)
    t=$(awk -v a="$start" -v b="$end" 'BEGIN { printf "%.3f", b - a }')
    if [ -z "$best" ] || awk -v a="$t" -v b="$best" 'BEGIN { exit !(a < b) }'; then best=$t; fi
  done
  echo "$best"
}
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
line() { printf '  %-44s %8s s\n' "$1" "$2"; }

D="$WORK/dest"
fresh() { rm -rf "$D"; mkdir -p "$D"; }

echo "nginx on 127.0.0.1:$PORT (HTTP/2) and :$CAPPED_PORT (HTTP/1.1, $RATE/s per connection); best of $REPEAT"
echo "load average at start: $(cut -d' ' -f1-3 /proc/loadavg), $(nproc) processors"
echo
echo "(a) $FILES files of 1-64 KiB with SHA-1"
A_OURS=$(best fresh ours "$PORT" fetch-list "$WORK/ours.txt" "$D" 32)
A_ARIA=$(best fresh aria -j32 -i "$WORK/aria.txt" -d "$D")
A_CURL=$(best fresh sh -c "cd '$D' && exec curl -s -f --create-dirs --cacert '$CA' $(curl_connect_to "$PORT" | paste -sd' ') --parallel --parallel-max 32 -K '$WORK/curl.cfg'")
line "ours (download_with_fallback, 32 callers)" "$A_OURS"
line "aria2c -j32 (checksums)" "$A_ARIA"
line "curl --parallel --parallel-max 32 (no checks)" "$A_CURL"

echo "(d) the same files present again"
fresh
ours "$PORT" fetch-list "$WORK/ours.txt" "$D" 32 2>/dev/null
D_OURS=$(best : ours "$PORT" fetch-list "$WORK/ours.txt" "$D" 32)
D_SUM=$(best : sh -c "cd '$D' && exec sha1sum -c --quiet '$WORK/check.txt'")
line "ours (every file verified, no request)" "$D_OURS"
line "sha1sum -c" "$D_SUM"

BIG_URL="https://piston-data.mojang.com/v1/objects/$BIG_SHA/big.bin"
echo "(b) one $BIG_MIB MiB file with SHA-1"
B_OURS=$(best fresh ours "$PORT" fetch-one "$BIG_URL" "$BIG_SHA" "$D/big.bin")
B_CURL=$(best fresh curl -s -f --cacert "$CA" $(curl_connect_to "$PORT") -o "$D/big.bin" "$BIG_URL")
B_CURLSUM=$(best fresh sh -c "curl -s -f --cacert '$CA' $(curl_connect_to "$PORT" | paste -sd' ') -o '$D/big.bin' '$BIG_URL' && sha1sum '$D/big.bin'")
B_ARIA=$(best fresh aria -x1 --checksum=sha-1="$BIG_SHA" -d "$D" -o big.bin \
  "https://piston-data.mojang.com:$PORT/v1/objects/$BIG_SHA/big.bin")
line "ours (single stream, SHA-1 while receiving)" "$B_OURS"
line "curl (no check)" "$B_CURL"
line "curl, then sha1sum" "$B_CURLSUM"
line "aria2c -x1 (checksum)" "$B_ARIA"

JAR_URL="https://piston-data.mojang.com/v1/objects/$JAR_SHA/client.jar"
echo "(c) one $JAR_MIB MiB jar, server capped at $RATE/s per connection"
C_SEG=$(best fresh ours "$CAPPED_PORT" fetch-one "$JAR_URL" "$JAR_SHA" "$D/versions/bench/bench.jar")
C_ONE=$(best fresh ours "$CAPPED_PORT" fetch-one "$JAR_URL" "$JAR_SHA" "$D/single/client.jar")
C_ARIA=$(best fresh aria -x4 -s4 -k1M --checksum=sha-1="$JAR_SHA" -d "$D" -o client.jar \
  "https://piston-data.mojang.com:$CAPPED_PORT/v1/objects/$JAR_SHA/client.jar")
line "ours, segmented (version jar)" "$C_SEG"
line "ours, single stream" "$C_ONE"
line "aria2c -x4 -s4 (checksum)" "$C_ARIA"

echo
echo "ratios (ours / peer, lower is better)"
echo "  (a) vs aria2c -j32: $(ratio "$A_OURS" "$A_ARIA")   vs curl --parallel: $(ratio "$A_OURS" "$A_CURL")"
echo "  (b) vs curl: $(ratio "$B_OURS" "$B_CURL")   vs curl+sha1sum: $(ratio "$B_OURS" "$B_CURLSUM")   vs aria2c -x1: $(ratio "$B_OURS" "$B_ARIA")"
echo "  (c) segmented vs aria2c -x4: $(ratio "$C_SEG" "$C_ARIA")   segmented vs our single stream: $(ratio "$C_SEG" "$C_ONE")"
echo "  (d) vs sha1sum -c: $(ratio "$D_OURS" "$D_SUM")"
