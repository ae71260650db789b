#!/usr/bin/env bash
# Times the verification of a cached update package (verify_cached_package,
# process start included) against the minisign program verifying the same
# file: a BENCH_MIB (128) MiB random package, a key made with `minisign -G -W`
# and a prehashed `minisign -S` signature naming the version.
#
# Medians of BENCH_ROUNDS (9), ours and the peer interleaved, the page cache
# warmed first. Target: ours / peer <= 1.0. Not part of the test suite.
#
#   bench/self_update/run.sh      (BUILD_DIR, BENCH_ROUNDS=9, BENCH_MIB=128)
set -euo pipefail

HERE=$(cd "$(dirname "$0")" && pwd)
ROOT=$(cd "$HERE/../.." && pwd)
BUILD_DIR=${BUILD_DIR:-$ROOT/build}
ROUNDS=${BENCH_ROUNDS:-9}
MIB=${BENCH_MIB:-128}

source "$HERE/../lib/headless.sh"
bench_require minisign head

WORK=$(mktemp -d /tmp/quendari-bench-self-update-XXXXXX)
trap 'rm -rf "$WORK"' EXIT

bench_build bench_self_update
DRIVER="$BUILD_DIR/bench/self_update/bench_self_update"

head -c $((MIB * 1048576)) /dev/urandom > "$WORK/package"
minisign -G -W -p "$WORK/key.pub" -s "$WORK/key.sec" >/dev/null
minisign -S -s "$WORK/key.sec" -m "$WORK/package" -t "version:0.7.0" >/dev/null
cat "$WORK/package" > /dev/null

ours=() peer=()
for _ in $(seq "$ROUNDS"); do
  t0=$EPOCHREALTIME
  "$DRIVER" "$WORK/package" "$WORK/package.minisig" "$WORK/key.pub" 0.7.0
  t1=$EPOCHREALTIME
  minisign -Vm "$WORK/package" -p "$WORK/key.pub" >/dev/null
  t2=$EPOCHREALTIME
  ours+=("$(elapsed_ms "$t0" "$t1")")
  peer+=("$(elapsed_ms "$t1" "$t2")")
done

m_ours=$(median "${ours[@]}")
m_peer=$(median "${peer[@]}")
echo "package: $MIB MiB, rounds: $ROUNDS, nproc: $(nproc)"
echo "verify_cached_package: median $m_ours ms"
echo "minisign -V:           median $m_peer ms"
echo "ratio (ours / minisign): $(ratio "$m_ours" "$m_peer")  (target <= 1.0)"
