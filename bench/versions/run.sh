#!/usr/bin/env bash
# Times version resolution (resolve_version_json + resolve_libraries, record
# files read and parsed every time) against a short Python script that takes
# the same steps with the standard library (json, re), on the same generated
# store: a vanilla record of ~150 libraries, a loader record on it and a
# modpack level with 64 patches. Both loop in one process; the run checks that
# they print the same library list.
#
#   bench/versions/run.sh            (BUILD_DIR, BENCH_N=200, BENCH_REPEAT=3)
#
# Figures are the best of BENCH_REPEAT runs; the ratio is ours / peer (lower is
# better, target <= 0.5). "parse" is N reads and parses of the chain's three
# files alone; "rest" is the total minus that (merge, rules, paths).
set -euo pipefail

HERE=$(cd "$(dirname "$0")" && pwd)
ROOT=$(cd "$HERE/../.." && pwd)
BUILD_DIR=${BUILD_DIR:-$ROOT/build}
N=${BENCH_N:-200}
REPEAT=${BENCH_REPEAT:-3}

command -v python3 >/dev/null || { echo "run.sh: python3 is missing" >&2; exit 1; }
source "$HERE/../lib/build.sh"
bench_build bench_versions
DRIVER="$BUILD_DIR/bench/versions/bench_versions"

WORK=$(mktemp -d /tmp/quendari-bench-versions-XXXXXX)
trap 'rm -rf "$WORK"' EXIT
ID=$(python3 "$HERE/make_store.py" "$WORK/store")

best() {  # best() <name> <command...>: best total and parse of REPEAT runs
  local name=$1; shift
  local best_total="" best_parse=""
  for _ in $(seq "$REPEAT"); do
    "$@" >"$WORK/$name.out" 2>"$WORK/$name.err"
    read -r total parse <"$WORK/$name.err"
    if [ -z "$best_total" ] || awk -v a="$total" -v b="$best_total" 'BEGIN{exit !(a<b)}'; then
      best_total=$total; best_parse=$parse
    fi
  done
  echo "$best_total $best_parse"
}

read -r ours_total ours_parse < <(best ours "$DRIVER" "$WORK/store" "$ID" "$N")
read -r peer_total peer_parse < <(best peer python3 "$HERE/peer_resolve.py" "$WORK/store" "$ID" "$N")

if ! cmp -s "$WORK/ours.out" "$WORK/peer.out"; then
  echo "run.sh: the two library lists differ" >&2
  diff "$WORK/ours.out" "$WORK/peer.out" | head -20 >&2
  exit 1
fi

sizes=$(find "$WORK/store/versions" -name '*.json' -printf '%s ' )
echo "store: record sizes ${sizes}bytes; $(grep -c '^C ' "$WORK/ours.out") class-path jars, $(grep -c '^N ' "$WORK/ours.out") native archives"
echo "machine load: $(cut -d' ' -f1-3 /proc/loadavg)"
awk -v n="$N" -v ot="$ours_total" -v op="$ours_parse" -v pt="$peer_total" -v pp="$peer_parse" 'BEGIN {
  printf "%-8s %12s %12s %12s\n", "", "total ms", "parse ms", "rest ms"
  printf "%-8s %12.1f %12.1f %12.1f\n", "ours", ot, op, ot - op
  printf "%-8s %12.1f %12.1f %12.1f\n", "python", pt, pp, pt - pp
  printf "per resolution: ours %.3f ms, python %.3f ms (N=%d)\n", ot / n, pt / n, n
  printf "ours/peer: total %.3f  parse %.3f  rest %.3f  (target total <= 0.5)\n", ot / pt, op / pp, (ot - op) / (pt - pp)
}'
