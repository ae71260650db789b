#!/usr/bin/env bash
# Times the icon commands in process against a loopback CDN (see
# bench_icons.cpp): pack_icons with an empty thumbnail cache against all
# cached (target cached <= 0.05 x cold), and mod_icons_refresh of 16 icons with
# an empty cache against all fresh, plus mod_icons_cached. Best of BENCH_REPEAT.
#
#   bench/icons/run.sh            (BUILD_DIR, BENCH_REPEAT=5)
set -euo pipefail

HERE=$(cd "$(dirname "$0")" && pwd)
ROOT=$(cd "$HERE/../.." && pwd)
BUILD_DIR=${BUILD_DIR:-$ROOT/build}
REPEAT=${BENCH_REPEAT:-5}

source "$HERE/../lib/build.sh"
bench_build bench_icons
echo "machine load: $(cut -d' ' -f1-3 /proc/loadavg)"
"$BUILD_DIR/bench/icons/bench_icons" "$REPEAT"
