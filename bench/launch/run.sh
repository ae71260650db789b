#!/usr/bin/env bash
# Times a warm launch of an instance through the real launcher against a
# plain shell line starting the same Java command:
#
#   fixture: an unmanaged instance whose game JAR is the stand-in game (its
#            version record, library and asset index in its own folder), an
#            offline account, the machine's JDK 17 as the instance's Java;
#            the online probe answered by a loopback stand-in
#   ours:    the launcher in headless-channel mode; one cold launch, then
#            BENCH_ROUNDS warm ones, each from just before
#            POST /invoke/launch_instance to the stand-in's first line in
#            main() ("started:<System.nanoTime()>")
#   peer:    interleaved, `sh -c "exec java <the same JVM arguments> -cp ...
#            standin.Main <the same arguments>"`, the command line read from
#            the running game (its argument file expanded), to the same line
#
# Target: median ours / median peer <= 1.3. Not part of the test suite.
#
#   bench/launch/run.sh          (BUILD_DIR, BENCH_ROUNDS=10, BENCH_JDK)
set -euo pipefail

HERE=$(cd "$(dirname "$0")" && pwd)
ROOT=$(cd "$HERE/../.." && pwd)
BUILD_DIR=${BUILD_DIR:-$ROOT/build}
ROUNDS=${BENCH_ROUNDS:-10}
JDK=${BENCH_JDK:-/usr/lib/jvm/java-17-openjdk-amd64}

source "$HERE/../lib/build.sh"
bench_require curl openssl python3
[ -x "$JDK/bin/java" ] || { echo "run.sh: no JDK 17 at $JDK (BENCH_JDK)" >&2; exit 1; }

WORK=$(mktemp -d /tmp/quendari-bench-launch-XXXXXX)
HOSTS=(www.baidu.com www.cloudflare.com api.modrinth.com)
source "$HERE/../lib/https_server.sh"
source "$HERE/../lib/headless.sh"
cleanup() {
  bench_headless_stop
  bench_fake_stop
  rm -rf "$WORK"
}
trap cleanup EXIT

bench_build quendari standin_game bench_state
STANDIN="$BUILD_DIR/tests/fakes/standin-game"
bench_pki
bench_fake_modrinth 0

# The instance: the game folder is its own version store.
HOME_DIR="$WORK/home"
GAME="$WORK/game"
bench_data_folder "$HOME_DIR" inst 1.20.1 "" "$GAME"
bench_version_record "$GAME" 1.20.1 '{"id":"1.20.1","type":"release","mainClass":"standin.Main",
  "javaVersion":{"majorVersion":17},"assetIndex":{"id":"5"},
  "minecraftArguments":"--username ${auth_player_name} --uuid ${auth_uuid} --accessToken ${auth_access_token} --userType ${user_type} --versionType ${version_type} --assetIndex ${assets_index_name} --standin-sleep",
  "libraries":[{"name":"standin:library:1.0"}]}'
cp "$STANDIN/standin-game.jar" "$GAME/versions/1.20.1/1.20.1.jar"
mkdir -p "$GAME/libraries/standin/library/1.0" "$GAME/assets/indexes" "$GAME/assets/objects/01"
cp "$STANDIN/libraries/standin-library.jar" "$GAME/libraries/standin/library/1.0/library-1.0.jar"
ASSET=0123456789abcdef0123456789abcdef01234567
printf '{"objects":{"icons/a.png":{"hash":"%s","size":1}}}' "$ASSET" >"$GAME/assets/indexes/5.json"
printf a >"$GAME/assets/objects/01/$ASSET"
mkdir -p "$DATA/instance-options"
printf '{"java_path":"%s"}' "$JDK/bin/java" >"$DATA/instance-options/inst.json"

bench_headless_start "$HOME_DIR"
python3 "$HERE/time_launch.py" "$Q_PORT" "$Q_TOKEN" "$DATA" inst "$GAME" "$ROUNDS" >"$WORK/rounds.txt" 2>"$WORK/driver.err" ||
  { cat "$WORK/driver.err" >&2; tail -5 "$WORK/quendari.err" >&2; exit 1; }

OURS=$(median $(awk '{ print $1 }' "$WORK/rounds.txt"))
PEER=$(median $(awk '{ print $2 }' "$WORK/rounds.txt"))
echo "load average: $(cut -d' ' -f1-3 /proc/loadavg), $(nproc) processors; $ROUNDS rounds"
echo "$(grep '^cold ' "$WORK/driver.err") ms (first launch of the process)"
echo "peer: $(grep '^peer ' "$WORK/driver.err" | cut -c6- | cut -c1-240)..."
echo "round   ours ms   peer ms"
awk '{ printf "%5d %9.1f %9.1f\n", NR, $1, $2 }' "$WORK/rounds.txt"
echo "median ours $OURS ms, peer $PEER ms, ratio $(ratio "$OURS" "$PEER") (target <= 1.3)"
