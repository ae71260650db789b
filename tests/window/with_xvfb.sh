#!/usr/bin/env bash
# Runs a command under a virtual X server of its own. The server picks a free
# display itself (-displayfd), so window tests running side by side never race
# for one number, as two `xvfb-run -a` started together can.
#   with_xvfb.sh <width>x<height>x<depth> <command>...
set -u
screen=$1
shift
work=$(mktemp -d)
Xvfb -displayfd 3 -screen 0 "$screen" -nolisten tcp 3>"$work/display" 2>"$work/server.log" &
server=$!
trap 'kill "$server" 2>/dev/null; wait "$server" 2>/dev/null; rm -rf "$work"' EXIT
display=
for _ in $(seq 1 600); do
  display=$(tr -dc 0-9 <"$work/display")
  [ -n "$display" ] && break
  kill -0 "$server" 2>/dev/null || break
  sleep 0.05
done
if [ -z "$display" ]; then
  echo "with_xvfb: the X server did not start" >&2
  cat "$work/server.log" >&2
  exit 1
fi
DISPLAY=":$display" "$@"
