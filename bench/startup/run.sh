#!/usr/bin/env bash
# Start-up of the launcher's window against a bare GTK3 + WebKitGTK 4.1 window
# (minimal_window.c), run alternately under Xvfb inside a private D-Bus
# session, each run with a fresh home and X server. One warm-up round, then N rounds; prints
# the medians and the ratios launcher / minimal of
#   map    exec -> window mapped (xdotool search --onlyvisible)
#   paint  exec -> page painted (page probe at load-finished plus two animation frames)
#   pss    PSS summed over the process tree, 4 s after painting (RSS beside it:
#          PSS shrinks whenever other programs on the machine map the same libraries)
# Targets: map <= 1.15, paint <= 1.15, pss <= 1.1.
#
# Without a GPU render node the launcher paints on the CPU while the bare window
# keeps the toolkit's default (GPU compositing, here through emulated GL);
# SAME_PAINTER=1 makes the bare window paint on the CPU too.
#
#   bench/startup/run.sh [N]      (BUILD_DIR, SAME_PAINTER, default N=8)
set -euo pipefail

HERE=$(cd "$(dirname "$0")" && pwd)
ROOT=$(cd "$HERE/../.." && pwd)
BUILD_DIR=${BUILD_DIR:-$ROOT/build}
N=${1:-8}

if [ "${STARTUP_BENCH_INSIDE:-}" != 1 ]; then
  for tool in xvfb-run xdotool dbus-run-session; do
    command -v "$tool" >/dev/null || { echo "$tool is missing: run scripts/setup.sh" >&2; exit 1; }
  done
  source "$HERE/../lib/build.sh"
  bench_build quendari minimal_window -j4
  echo "machine: $(nproc) cores, load $(cut -d' ' -f1-3 /proc/loadavg)"
  ls /dev/dri/renderD* >/dev/null 2>&1 && echo "GPU render node: yes" || echo "GPU render node: none"
  if [ -n "${SAME_PAINTER:-}" ]; then echo "the bare window paints on the CPU too"; fi
  export STARTUP_BENCH_INSIDE=1 BUILD_DIR
  exec dbus-run-session -- "$0" "$N"
fi

OURS=$BUILD_DIR/src/app/quendari
[ -x "$OURS" ] || OURS=$BUILD_DIR/quendari
MINIMAL=$BUILD_DIR/bench/startup/minimal_window
# The probe answers with the wall clock once two frames have been drawn after load.
PROBE='await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))); return String(Date.now());'

now() { echo "$EPOCHREALTIME"; }

# Every process below $1, $1 included.
process_tree() {
  local pids=("$1") i=0
  while [ $i -lt ${#pids[@]} ]; do
    local p=${pids[$i]}
    for child in $(cat /proc/"$p"/task/*/children 2>/dev/null); do pids+=("$child"); done
    i=$((i + 1))
  done
  echo "${pids[@]}"
}

# memory_kib PID FIELD: FIELD (Pss, Rss) of smaps_rollup summed over the tree.
memory_kib() {
  local total=0
  for p in $(process_tree "$1"); do
    local v
    v=$(awk -v f="$2:" '$1 == f {print $2}' /proc/"$p"/smaps_rollup 2>/dev/null || true)
    total=$((total + ${v:-0}))
  done
  echo "$total"
}

# measure NAME PROGRAM: prints "map paint pss_kib rss_kib" for one run.
measure() {
  local name=$1 program=$2 home out pid t0 map="" paint="" line deadline
  home=$(mktemp -d /tmp/startup-bench.XXXXXX)
  out=$home/stdout
  t0=$(now)
  env -i PATH="$PATH" HOME="$home" DISPLAY="$DISPLAY" XAUTHORITY="${XAUTHORITY:-}" \
    DBUS_SESSION_BUS_ADDRESS="$DBUS_SESSION_BUS_ADDRESS" LANG=C.UTF-8 \
    QUENDARI_TEST_PAGE_PROBE="$PROBE" ${SAME_PAINTER:+MINIMAL_CPU_PAINTER=1} \
    "$program" >"$out" 2>"$home/stderr" &
  pid=$!
  deadline=$(awk -v t="$t0" 'BEGIN {printf "%.3f", t + 60}')
  while [ -z "$map" ]; do
    if xdotool search --onlyvisible --pid "$pid" >/dev/null 2>&1; then map=$(now); fi
    [ -n "$map" ] || sleep 0.005
    if awk -v n="$(now)" -v d="$deadline" 'BEGIN {exit !(n > d)}'; then break; fi
  done
  while [ -z "$paint" ]; do
    line=$(grep -m1 '^page-probe' "$out" || true)
    if [ -n "$line" ]; then
      case $line in
        "page-probe: "*) paint=$(awk -v ms="${line#page-probe: }" 'BEGIN {printf "%.3f", ms / 1000}') ;;
        *) echo "$name: $line" >&2; break ;;
      esac
    fi
    [ -n "$paint" ] || sleep 0.01
    if awk -v n="$(now)" -v d="$deadline" 'BEGIN {exit !(n > d)}'; then break; fi
  done
  local pss=0 rss=0
  if [ -n "$map" ] && [ -n "$paint" ]; then
    sleep 4
    pss=$(memory_kib "$pid" Pss)
    rss=$(memory_kib "$pid" Rss)
  else
    echo "$name: no window or no paint within 60 s; stderr:" >&2
    cat "$home/stderr" >&2
  fi
  local tree
  tree=$(process_tree "$pid")
  kill -TERM "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
  # Helpers that outlive their parent for a moment are ended by id.
  for p in $tree; do kill -KILL "$p" 2>/dev/null || true; done
  rm -rf "$home"
  [ -n "$map" ] && [ -n "$paint" ] || return 1
  awk -v t0="$t0" -v m="$map" -v p="$paint" -v s="$pss" -v r="$rss" \
    'BEGIN {printf "%.3f %.3f %d %d\n", m - t0, p - t0, s, r}'
}

# Inside one run's own X server: measure and print the figures.
if [ "${1:-}" = --one ]; then
  measure "$2" "$3"
  exit
fi

median() { sort -g | awk '{v[NR] = $1} END {if (NR % 2) print v[(NR + 1) / 2]; else printf "%.4f\n", (v[NR / 2] + v[NR / 2 + 1]) / 2}'; }

results=$(mktemp -d /tmp/startup-bench-results.XXXXXX)
for round in $(seq 0 "$N"); do
  for who in ours minimal; do
    program=$OURS
    [ "$who" = minimal ] && program=$MINIMAL
    # Each run gets an X server of its own, on a display number other sessions are
    # unlikely to take; a run whose server went away under it is run again.
    r=
    for attempt in 1 2 3; do
      r=$(xvfb-run -a -n $((200 + RANDOM % 600)) -s "-screen 0 1920x1080x24" "$0" --one "$who" "$program") && break
      r=
      echo "round $round: $who did not start (attempt $attempt)" >&2
    done
    [ -n "$r" ] || exit 1
    if [ "$round" -eq 0 ]; then
      echo "warm-up $who: $r"
    else
      echo "run $round $who: map ${r%% *} s, paint $(echo "$r" | cut -d' ' -f2) s, pss $(echo "$r" | cut -d' ' -f3) KiB, rss $(echo "$r" | cut -d' ' -f4) KiB"
      echo "$r" >>"$results/$who"
    fi
  done
done

echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"
printf '%-8s %10s %10s %10s %10s\n' "" "map (s)" "paint (s)" "PSS (MiB)" "RSS (MiB)"
declare -A med
for who in ours minimal; do
  for i in 1 2 3 4; do med[$who.$i]=$(cut -d' ' -f$i "$results/$who" | median); done
  printf '%-8s %10.3f %10.3f %10.1f %10.1f\n' "$who" "${med[$who.1]}" "${med[$who.2]}" \
    "$(awk -v k="${med[$who.3]}" 'BEGIN {print k / 1024}')" "$(awk -v k="${med[$who.4]}" 'BEGIN {print k / 1024}')"
done
ratio() { awk -v a="${med[ours.$1]}" -v b="${med[minimal.$1]}" 'BEGIN {print a / b}'; }
printf '%-8s %10.2f %10.2f %10.2f %10.2f   (targets 1.15, 1.15, 1.10 by PSS)\n' "ratio" \
  "$(ratio 1)" "$(ratio 2)" "$(ratio 3)" "$(ratio 4)"
rm -rf "$results"
