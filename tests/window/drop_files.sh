#!/usr/bin/env bash
# Runs under a virtual X server (with_xvfb.sh) for the window drop test: starts the launcher and the
# drag source offering the given files, drags them from the source onto the
# launcher's page with the mouse, and prints the page probe's report.
#   drop_files.sh <quendari binary> <drag source> <file>...
set -u
binary=$1
source_program=$2
shift 2
work=$(mktemp -d)
trap 'kill "$source_pid" "$pid" 2>/dev/null; rm -rf "$work"' EXIT

"$binary" >"$work/out" 2>"$work/err" &
pid=$!
# The stand-in needs no accessibility bus; asking for one can stall its start
# on a busy session bus.
NO_AT_BRIDGE=1 "$source_program" "$@" >"$work/source.out" 2>&1 &
source_pid=$!

find_window() {
  local win=
  for _ in $(seq 1 600); do
    win=$(xdotool search --onlyvisible --name "$1" 2>/dev/null | head -1)
    [ -n "$win" ] && break
    sleep 0.1
  done
  echo "$win"
}
win=$(find_window '^Quendari$')
source_win=$(find_window '^drag-source$')
echo "window=$win"
echo "source=$source_win"

drag() {
  xdotool mousemove 60 60 mousedown 1
  for step in $(seq 1 12); do
    xdotool mousemove $((60 + step * 50)) $((60 + step * 30))
    sleep 0.05
  done
  sleep 0.3
  xdotool mouseup 1
}

if [ -n "$win" ] && [ -n "$source_win" ]; then
  # The probe listens once the page has loaded; a drag before that goes unseen
  # and is made again. On a loaded machine the page and the report take a
  # while, so each drag is given ten seconds before the next, for up to three
  # minutes in all.
  sleep 3
  for _ in $(seq 1 18); do
    drag
    for _ in $(seq 1 100); do
      grep -q '^page-probe' "$work/out" && break 2
      sleep 0.1
    done
  done
fi
for _ in $(seq 1 100); do
  grep -q '^page-probe' "$work/out" && break
  sleep 0.1
done
kill -TERM "$pid" 2>/dev/null
wait "$pid"
sed 's/^/out: /' "$work/out"
sed 's/^/err: /' "$work/err"
sed 's/^/source: /' "$work/source.out"
