#!/usr/bin/env bash
# Runs under a virtual X server (with_xvfb.sh) for the window test: starts the launcher, measures its
# window, takes a screenshot, clicks the page's own close button (or, with
# "hangup", sends the hang-up of a closed terminal) and reports what it saw as
# key=value lines on standard output.
#   drive_window.sh <quendari binary> <screenshot path> [click|hangup]
set -u
binary=$1
screenshot=$2
ending=${3:-click}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

"$binary" >"$work/out" 2>"$work/err" &
pid=$!

win=
for _ in $(seq 1 300); do
  win=$(xdotool search --onlyvisible --name '^Quendari$' 2>/dev/null | head -1)
  [ -n "$win" ] && break
  sleep 0.1
done
echo "window=$win"
# The page has loaded and run its script once the probe has answered.
for _ in $(seq 1 300); do
  grep -q '^page-probe' "$work/out" && break
  sleep 0.1
done

# A slow start (a sanitizer build) can show the window before its geometry
# can be read; ask again for a while rather than reading empty values.
geometry=
if [ -n "$win" ]; then
  for _ in $(seq 1 100); do
    geometry=$(xdotool getwindowgeometry --shell "$win" 2>/dev/null) && grep -q '^WIDTH=' <<<"$geometry" && break
    geometry=
    sleep 0.1
  done
  [ -n "$geometry" ] || win=
fi
if [ -n "$win" ]; then
  eval "$geometry"
  echo "geometry=${WIDTH}x${HEIGHT}+${X}+${Y}"
  echo "motif_hints=$(xprop -id "$win" _MOTIF_WM_HINTS | sed 's/^[^=]*= //')"
  echo "title=$(xprop -id "$win" WM_NAME | sed 's/^[^=]*= //')"
  echo "screen=$(xwininfo -root | awk '/Width:/{w=$2} /Height:/{h=$2} END{print w "x" h}')"
  sleep 0.3
  import -window root "$screenshot" && echo "screenshot=$screenshot"
  if [ "$ending" = hangup ]; then
    kill -HUP "$pid"
  else
    # The close button: the rightmost 48 px of the 40 px title bar.
    xdotool mousemove $((X + WIDTH - 24)) $((Y + 20)) click 1
  fi
fi

for _ in $(seq 1 300); do
  kill -0 "$pid" 2>/dev/null || break
  sleep 0.1
done
if kill -0 "$pid" 2>/dev/null; then
  echo "still_running=1"
  kill -TERM "$pid"
fi
wait "$pid"
echo "exit=$?"
sed 's/^/out: /' "$work/out"
sed 's/^/err: /' "$work/err"
