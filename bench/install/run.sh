#!/usr/bin/env bash
# Times the download phase of a vanilla installation (download_threads 32)
# against curl on the same files, served by a local nginx under the real host
# names (HTTPS with a throw-away CA):
#
#   (a) a generated version (manifest, record, client jar, an asset index of
#       BENCH_ASSETS objects of 1-16 KiB, BENCH_LIBRARIES libraries): the
#       installer's download phase, from the start of "下载并校验游戏文件" to
#       the start of "准备兼容的 Java" (taken from the job's events), against
#       curl --parallel --parallel-max 32 over the same addresses followed by
#       sha1sum -c over every file                           (target <= 1.0)
#   (b) the same installation with every file present, against sha1sum -c
#       over the same files                                 (target <= 0.5)
#
#   (a') the disk's share of (a): the same files written by 32 threads into a
#       fresh folder, once plainly and once with each temporary file synced
#       before its rename, as every download must (curl syncs nothing);
#       and synced by 128 threads, to show what the 32-permit limit costs
#
# Also files per second and the installer's peak RSS. Best of BENCH_REPEAT.
# Java comes from a managed runtime linked to the machine's JDK 17, outside
# the timed phase. On a shared machine, run it with a raised priority:
#
#   nice -n -15 bench/install/run.sh   (BUILD_DIR, BENCH_ASSETS, BENCH_LIBRARIES, BENCH_REPEAT)
set -euo pipefail

HERE=$(cd "$(dirname "$0")" && pwd)
ROOT=$(cd "$HERE/../.." && pwd)
BUILD_DIR=${BUILD_DIR:-$ROOT/build}
ASSETS=${BENCH_ASSETS:-4000}
LIBRARIES=${BENCH_LIBRARIES:-80}
REPEAT=${BENCH_REPEAT:-3}
JDK=${BENCH_JDK:-/usr/lib/jvm/java-17-openjdk-amd64}

source "$HERE/../lib/build.sh"
bench_require nginx curl sha1sum openssl python3

bench_build bench_install
DRIVER="$BUILD_DIR/bench/install/bench_install"

WORK=$(mktemp -d /tmp/quendari-bench-XXXXXX)
NGINX_PID=""
cleanup() {
  bench_stop_nginx
  rm -rf "$WORK"
}
trap cleanup EXIT

HOSTS=(piston-meta.mojang.com piston-data.mojang.com libraries.minecraft.net resources.download.minecraft.net
  bmclapi2.bangbang93.com download.mcbbs.net bmclapi.bangbang93.com www.baidu.com www.cloudflare.com)
source "$HERE/../lib/https_server.sh"
bench_pki

SRV="$WORK/srv"
mkdir -p "$SRV"
echo "making a version with $ASSETS assets and $LIBRARIES libraries ..."
"$DRIVER" make-game "$SRV" "$ASSETS" "$LIBRARIES" "$WORK/files.txt"
bench_nginx "$SRV"

: >"$WORK/curl.cfg"; : >"$WORK/check.txt"
while read -r url sha rel; do
  printf 'url = "%s"\noutput = "%s"\n' "$url" "$rel" >>"$WORK/curl.cfg"
  echo "$sha  $rel" >>"$WORK/check.txt"
done <"$WORK/files.txt"
COUNT=$(wc -l <"$WORK/files.txt")

ours() { QUENDARI_CONNECT_TO=$(connect_to "$PORT") QUENDARI_EXTRA_CA="$CA" "$DRIVER" install "$@"; }
# An earlier run's folder is moved aside, not deleted: the file system skips
# recently freed inodes when it allocates new ones, and thousands of them
# freed just before a run would slow every file creation of the next one.
set_aside() { if [ -e "$1" ]; then mv "$1" "$(mktemp -d "$WORK/old-XXXXXX")/"; fi; }
D="$WORK/data"
fresh_data() {
  set_aside "$D"
  mkdir -p "$D/runtimes/java-17-x64/bin"
  ln -s "$JDK/bin/java" "$D/runtimes/java-17-x64/bin/java"
}
# Runs the installer REPEAT times (each after `prepare`); the best line.
best_install() {
  local prepare=$1 best="" secs line
  for _ in $(seq "$REPEAT"); do
    eval "$prepare"
    line=$(ours "$D" 32)
    secs=$(awk '{ print $2 }' <<<"$line")
    if [ -z "$best" ] || awk -v a="$secs" -v b="$(awk '{ print $2 }' <<<"$best")" 'BEGIN { exit !(a < b) }'; then
      best=$line
    fi
  done
  echo "$best"
}
best() {
  local prepare=$1 best="" start end t
  shift
  for _ in $(seq "$REPEAT"); do
    eval "$prepare"
    start=$(date +%s.%N)
    "$@" >"$WORK/out.log" 2>&1 || { echo "failed: $*" >&2; tail -5 "$WORK/out.log" >&2; exit 1; }
    end=$(date +%s.%N)
    t=$(awk -v a="$start" -v b="$end" 'BEGIN { printf "%.3f", b - a }')
    if [ -z "$best" ] || awk -v a="$t" -v b="$best" 'BEGIN { exit !(a < b) }'; then best=$t; fi
  done
  echo "$best"
}
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
line() { printf '  %-52s %8s s\n' "$1" "$2"; }

P="$WORK/peer"
fresh_peer() { set_aside "$P"; mkdir -p "$P"; }
CURL_ARGS="-s -f --create-dirs --cacert '$CA' $(curl_connect_to "$PORT" | paste -sd' ') --parallel --parallel-max 32"

if [ -n "${BENCH_TRACE:-}" ]; then fresh_data; ours "$D" 32; exit 0; fi
echo "nginx on 127.0.0.1:$PORT (HTTP/2); $COUNT files in the download list; best of $REPEAT"
echo "load average at start: $(cut -d' ' -f1-3 /proc/loadavg), $(nproc) processors"
echo
echo "(a) download phase of a fresh installation"
A_LINE=$(best_install fresh_data)
A_OURS=$(awk '{ print $2 }' <<<"$A_LINE")
A_PEER=$(best fresh_peer sh -c "cd '$P' && curl $CURL_ARGS -K '$WORK/curl.cfg' && sha1sum -c --quiet '$WORK/check.txt'")
line "ours (install_version, download_threads 32)" "$A_OURS"
line "curl --parallel --parallel-max 32, then sha1sum -c" "$A_PEER"
echo "  ours: $A_LINE"
FLOOR=$("$DRIVER" sync-floor "$P" "$WORK/floor" "$WORK/files.txt" 32)
line "(a') the same files written by 32 threads" "$(awk '{ print $4 }' <<<"$FLOOR")"
line "(a') ... each synced before its rename" "$(awk '{ print $6 }' <<<"$FLOOR")"
WIDE=$("$DRIVER" sync-floor "$P" "$WORK/floor-wide" "$WORK/files.txt" 128)
line "(a') ... synced, 128 threads (past the 32-permit limit)" "$(awk '{ print $6 }' <<<"$WIDE")"

echo "(b) the same installation with every file present"
B_LINE=$(best_install :)
B_OURS=$(awk '{ print $2 }' <<<"$B_LINE")
B_PEER=$(best : sh -c "cd '$P' && sha1sum -c --quiet '$WORK/check.txt'")
line "ours (every file verified, none fetched)" "$B_OURS"
line "sha1sum -c" "$B_PEER"
echo "  ours: $B_LINE"

echo
echo "ratios (ours / peer, lower is better)"
echo "  (a) vs curl+sha1sum: $(ratio "$A_OURS" "$A_PEER")   target <= 1.0"
echo "  (b) vs sha1sum -c:   $(ratio "$B_OURS" "$B_PEER")   target <= 0.5"
