#!/usr/bin/env bash
# Times the two phases of a modpack install through the real launcher
# (headless channel, drop_inspect then drop_install_pack), with every host a
# local nginx under its real name (HTTPS with a throw-away CA):
#
#   (a) download: a generated pack of BENCH_PACK_FILES files of 1-64 KiB, each
#       with SHA-1 and SHA-512, spread over the nine trusted hosts; from the
#       start of "下载整合包文件" to the start of "应用整合包配置" (the job's
#       events), against
#         curl --parallel --parallel-max 6 over the same addresses, then
#           sha1sum -c, sha512sum -c and sync
#         aria2c -j6 (one checksum=sha-512 per file, in its own mount namespace
#           with a hosts file, as bench/downloads runs it), then sha1sum -c and sync
#   (b) override extraction: a pack of BENCH_OVERRIDES entries (about
#       BENCH_OVERRIDE_MIB MiB) and no files; from the start of "应用整合包配置"
#       to the start of "创建并保存实例" (which includes the one flush of the
#       instance folder), against bsdtar -xf then sync, and unzip -q then
#       sync, into a fresh folder
#
# The game version ("bench", a small vanilla version) is installed by the
# first run and only verified afterwards; Java is a managed runtime linked to
# the machine's JDK 17. Medians of BENCH_ROUNDS interleaved rounds; ratios
# ours / peer, lower is better. Targets: (a) <= 1.0 against each peer,
# (b) <= 1.2 x bsdtar and <= 1.0 x unzip. Not part of the test suite.
#
#   bench/packs/run.sh   (BUILD_DIR, BENCH_ROUNDS=3, BENCH_PACK_FILES=3000,
#                         BENCH_OVERRIDES=10000, BENCH_OVERRIDE_MIB=300)
set -euo pipefail

HERE=$(cd "$(dirname "$0")" && pwd)
ROOT=$(cd "$HERE/../.." && pwd)
BUILD_DIR=$(cd "${BUILD_DIR:-$ROOT/build}" && pwd)
ROUNDS=${BENCH_ROUNDS:-3}
PACK_FILES=${BENCH_PACK_FILES:-3000}
OVERRIDES=${BENCH_OVERRIDES:-10000}
OVERRIDE_MIB=${BENCH_OVERRIDE_MIB:-300}
JDK=${BENCH_JDK:-/usr/lib/jvm/java-17-openjdk-amd64}

source "$HERE/../lib/headless.sh"
bench_require nginx curl aria2c bsdtar unzip sha1sum sha512sum openssl python3 unshare
bench_build quendari bench_install

# Beside the build, so the launcher's data folder and the peers' folders share
# one file system.
WORK=$(mktemp -d "$BUILD_DIR/quendari-bench-packs-XXXXXX")
NGINX_PID="" EVENTS_PID=""
cleanup() {
  bench_headless_stop
  if [ -n "$EVENTS_PID" ]; then kill "$EVENTS_PID" 2>/dev/null || true; fi
  bench_stop_nginx
  rm -rf "$WORK"
}
trap cleanup EXIT

PACK_HOSTS=(cdn.modrinth.com github.com raw.githubusercontent.com objects.githubusercontent.com
  release-assets.githubusercontent.com gitlab.com edge.forgecdn.net mediafilez.forgecdn.net media.forgecdn.net)
HOSTS=("${PACK_HOSTS[@]}" piston-meta.mojang.com piston-data.mojang.com libraries.minecraft.net
  resources.download.minecraft.net www.baidu.com www.cloudflare.com)
source "$HERE/../lib/https_server.sh"
bench_pki

SRV="$WORK/srv" PACKS="$WORK/packs"
mkdir -p "$SRV" "$PACKS"
echo "making the game, a pack of $PACK_FILES files and one of $OVERRIDES overrides ..." >&2
"$BUILD_DIR/bench/install/bench_install" make-game "$SRV" 40 2 "$WORK/game.txt"
bench_nginx "$SRV"
python3 "$HERE/make_packs.py" download "$SRV" "$PACKS" "$PACK_FILES" "$PORT" "${PACK_HOSTS[@]}"
python3 "$HERE/make_packs.py" extract "$PACKS" "$OVERRIDES" "$OVERRIDE_MIB"
cat "$SRV"/packfiles/* "$PACKS"/*.mrpack >/dev/null

HOME_DIR="$WORK/home"
DATA="$HOME_DIR/data/app.tolvaren.launcher"
mkdir -p "$DATA/runtimes/java-17-x64/bin"
ln -s "$JDK/bin/java" "$DATA/runtimes/java-17-x64/bin/java"
FAKE_PORT=$PORT bench_headless_start "$HOME_DIR"
# Every event line with the time it arrived. Not a shell loop: bash reads a
# pipe one byte at a time, and behind 3,000 file events of about 1 KB each the
# step events arrived seconds after the launcher sent them.
: >"$WORK/events.log"
curl -sN "http://127.0.0.1:$Q_PORT/events?token=$Q_TOKEN" | python3 -c '
import sys, time
with open(sys.argv[1], "a", buffering=1) as log:
    for line in sys.stdin.buffer:
        log.write("%.6f %s\n" % (time.time(), line.decode().rstrip("\n")))
' "$WORK/events.log" &
EVENTS_PID=$!

# The arrival time of the first progress event of `job` labelled `label` (the
# event's own label, which "current" follows; the steps carry labels too).
event_time() { # job label
  grep -F "\"id\":\"$1\"" "$WORK/events.log" | grep -F "\"label\":\"$2\",\"current\"" | head -1 | cut -d' ' -f1
}

# Installs a pack and prints the milliseconds between two step starts.
ours() { # pack from-step to-step
  local token job done_line
  token=$(bench_invoke drop_inspect "{\"path\":\"$1\"}")
  [[ $token =~ \"token\":\"([0-9a-f-]{36})\" ]] || { echo "inspection refused: $token" >&2; exit 1; }
  job=$(bench_invoke drop_install_pack "{\"token\":\"${BASH_REMATCH[1]}\"}" | tr -d '"')
  until done_line=$(grep -F "\"id\":\"$job\"" "$WORK/events.log" | grep -F '"done":true'); do sleep 0.05; done
  grep -qF '"error":null' <<<"$done_line" || { echo "the install failed: $done_line" >&2; exit 1; }
  elapsed_ms "$(event_time "$job" "$2")" "$(event_time "$job" "$3")"
}

peer() {
  local t0 t1
  t0=$EPOCHREALTIME
  "$@" >"$WORK/peer.log" 2>&1 || { echo "failed: $*" >&2; tail -5 "$WORK/peer.log" >&2; exit 1; }
  sync
  t1=$EPOCHREALTIME
  elapsed_ms "$t0" "$t1"
}

printf '127.0.0.1 localhost %s\n' "${PACK_HOSTS[*]}" >"$WORK/hosts"
curl_peer() (
  cd "$D"
  curl -s -f --create-dirs --cacert "$CA" $(curl_connect_to "$PORT") --parallel --parallel-max 6 -K "$PACKS/curl.cfg"
  sha1sum -c --quiet "$PACKS/sha1.txt"
  sha512sum -c --quiet "$PACKS/sha512.txt"
)
aria_peer() {
  unshare -m sh -c 'mount --bind "$0" /etc/hosts && exec aria2c "$@"' "$WORK/hosts" \
    --ca-certificate="$CA" --console-log-level=error --summary-interval=0 --download-result=hide \
    --allow-overwrite=true --auto-file-renaming=false --file-allocation=none -j6 -i "$PACKS/aria.txt" -d "$D"
  (cd "$D" && sha1sum -c --quiet "$PACKS/sha1.txt")
}
bsdtar_peer() { bsdtar -xf "$PACKS/extract.mrpack" -C "$D"; }
unzip_peer() { unzip -q "$PACKS/extract.mrpack" -d "$D"; }

D="$WORK/peer"
# Earlier folders are moved aside, not deleted, so freed inodes do not slow
# the next round's file creation; the launcher's instances are left in place.
fresh() { if [ -e "$D" ]; then mv "$D" "$(mktemp -d "$WORK/old-XXXXXX")/"; fi; mkdir -p "$D"; sync; }

# The first install also installs the game version; it is not counted.
ours "$PACKS/download.mrpack" "下载整合包文件" "应用整合包配置" >/dev/null
A_OURS=() A_CURL=() A_ARIA=() B_OURS=() B_TAR=() B_UNZIP=()
for round in $(seq "$ROUNDS"); do
  sync
  A_OURS+=("$(ours "$PACKS/download.mrpack" "下载整合包文件" "应用整合包配置")")
  fresh; A_CURL+=("$(peer curl_peer)")
  fresh; A_ARIA+=("$(peer aria_peer)")
  sync
  B_OURS+=("$(ours "$PACKS/extract.mrpack" "应用整合包配置" "创建并保存实例")")
  fresh; B_TAR+=("$(peer bsdtar_peer)")
  fresh; B_UNZIP+=("$(peer unzip_peer)")
  echo "round $round: (a) ours ${A_OURS[-1]} curl ${A_CURL[-1]} aria2c ${A_ARIA[-1]}; (b) ours ${B_OURS[-1]} bsdtar ${B_TAR[-1]} unzip ${B_UNZIP[-1]} (ms)" >&2
done

a=$(median "${A_OURS[@]}") ac=$(median "${A_CURL[@]}") aa=$(median "${A_ARIA[@]}")
b=$(median "${B_OURS[@]}") bt=$(median "${B_TAR[@]}") bu=$(median "${B_UNZIP[@]}")
echo "pack: $PACK_FILES files, $(du -sb "$SRV/packfiles" | cut -f1) bytes; overrides: $OVERRIDES entries," \
  "$(unzip -Zt "$PACKS/extract.mrpack" | awk '{ print $3 }') bytes unpacked; cores: $(nproc); load at end: $(cut -d' ' -f1-3 /proc/loadavg); rounds: $ROUNDS"
echo "(a) download (median ms): ours $a, curl+sha1sum+sha512sum+sync $ac, aria2c+sha1sum+sync $aa"
echo "    ours / curl = $(ratio "$a" "$ac") (target <= 1.0)   ours / aria2c = $(ratio "$a" "$aa") (target <= 1.0)"
echo "(b) extraction (median ms): ours $b, bsdtar+sync $bt, unzip+sync $bu"
echo "    ours / bsdtar = $(ratio "$b" "$bt") (target <= 1.2)   ours / unzip = $(ratio "$b" "$bu") (target <= 1.0)"
