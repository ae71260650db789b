#!/usr/bin/env bash
# Times one assistant request of the real launcher (headless-channel mode)
# against curl sending the same AI requests. A loopback stand-in answers at
# once: four rounds of tool calls (list_files, read_file, search_modrinth
# against its Modrinth stand-in, list_files), then a plan of eight actions; it
# logs every body it receives.
#
# The data folder: 40 instances with 80 worlds each, 5 custom themes, 150
# files at its first level and a 30 KB text file (the one read_file reads).
#
#   ours:  one `ask_assistant` through the channel (context, five AI requests,
#          the tools, reading, binding, checking and storing the plan)
#   peer:  one curl posting the five bodies logged in the same round, in order
#          on one connection, to the same stand-in with the same CA
#
# Both are timed as whole curl runs, interleaved; medians of BENCH_ROUNDS.
# Target ratio <= 1.5. The AI key lives in the Secret Service, so the script
# runs itself inside a private D-Bus session with a test keyring. Not part of
# the test suite.
#
#   bench/assistant/run.sh       (BUILD_DIR, BENCH_ROUNDS=10)
set -euo pipefail

HERE=$(cd "$(dirname "$0")" && pwd)
ROOT=$(cd "$HERE/../.." && pwd)
if [ -z "${QUENDARI_TEST_KEYRING_DIR:-}" ]; then
  exec dbus-run-session -- "$ROOT/scripts/with-keyring.sh" "$0" "$@"
fi
BUILD_DIR=${BUILD_DIR:-$ROOT/build}
ROUNDS=${BENCH_ROUNDS:-10}
AI_HOST=ai.quendari-bench.test
AI_KEY=sk-quendari-bench-key

source "$HERE/../lib/build.sh"
bench_require curl openssl python3

WORK=$(mktemp -d /tmp/quendari-bench-assistant-XXXXXX)
HOSTS=("$AI_HOST" api.modrinth.com www.baidu.com www.cloudflare.com)
source "$HERE/../lib/https_server.sh"
source "$HERE/../lib/headless.sh"
STAND_IN_PID=""
cleanup() {
  bench_headless_stop
  if [ -n "$STAND_IN_PID" ]; then kill "$STAND_IN_PID" 2>/dev/null || true; wait "$STAND_IN_PID" 2>/dev/null || true; fi
  rm -rf "$WORK"
}
trap cleanup EXIT

bench_build quendari bench_assistant_state
bench_pki

BODIES="$WORK/bodies.log"
: >"$BODIES"
python3 "$HERE/fake_assistant_ai.py" "$WORK/pki/server.pem" "$WORK/pki/server.key" "$BODIES" "$AI_HOST" \
  >"$WORK/stand-in.out" 2>"$WORK/stand-in.err" &
STAND_IN_PID=$!
for _ in $(seq 200); do [ -s "$WORK/stand-in.out" ] && break; sleep 0.05; done
FAKE_PORT=$(head -1 "$WORK/stand-in.out")
[ -n "$FAKE_PORT" ] || { echo "the AI stand-in did not start" >&2; cat "$WORK/stand-in.err" >&2; exit 1; }

HOME_DIR="$WORK/home"
DATA="$HOME_DIR/data/app.tolvaren.launcher"
GAMES="$WORK/games"
mkdir -p "$DATA" "$GAMES"
"$BUILD_DIR/bench/assistant/bench_assistant_state" "$DATA" "$GAMES" 40 "https://$AI_HOST"
python3 - "$DATA" "$GAMES" <<'PY'
import json, os, sys
data, games = sys.argv[1], sys.argv[2]
for i in range(1, 41):
    for w in range(80):
        world = os.path.join(games, str(i), "saves", f"world-{w:02d}")
        os.makedirs(world, exist_ok=True)
        with open(os.path.join(world, "level.dat"), "wb") as f:
            f.write(b"\x1f\x8b level")
colors = {"background": "#f3f5f8", "surface": "#ffffff", "sidebar": "#e9edf3", "text": "#17253b",
          "muted": "#536278", "accent": "#3459d6", "onAccent": "#ffffff", "border": "#d6dee9"}
themes = [{"schemaVersion": 1, "id": f"ai-bench-{n}", "name": f"基准主题{n}", "author": "Quendari AI",
           "radius": 8, "colors": colors} for n in range(1, 6)]
os.makedirs(os.path.join(data, "themes"), exist_ok=True)
with open(os.path.join(data, "themes", "library.json"), "w") as f:
    json.dump({"selected": "ai-bench-1", "themes": themes}, f, ensure_ascii=False)
for n in range(150):
    with open(os.path.join(data, f"bench-file-{n:03d}.txt"), "w") as f:
        f.write(f"file {n}\n")
line = "基准说明文本，用于助手读取工具的测试。The quick brown fox jumps over the lazy dog.\n"
text = (line * (30 * 1024 // len(line.encode()) + 1)).encode()[:30 * 1024]
while True:
    try:
        text.decode()
        break
    except UnicodeDecodeError:
        text = text[:-1]
with open(os.path.join(data, "bench-notes.txt"), "wb") as f:
    f.write(text)
PY

bench_headless_start "$HOME_DIR"
bench_invoke save_settings "{\"settings\":{\"provider_url\":\"https://$AI_HOST\",\"model\":\"bench-model\",\"launcher_behavior\":\"unchanged\"},\"key\":\"$AI_KEY\"}" >/dev/null

# Options hold for one URL each: --next starts the next request afresh, on the same connection.
PER_REQUEST=(-s -f --cacert "$CA" --connect-to "$AI_HOST:443:127.0.0.1:$FAKE_PORT")
ask() { bench_invoke ask_assistant "{\"prompt\":\"给基准实例1装上 sodium、调到 6G 再启动，顺便新建一个 1.20.1 的实例\",\"requestId\":\"bench-$1\"}"; }
# The five bodies of the last request, posted in order on one connection.
peer() {
  local args=() n=0
  while IFS= read -r body; do
    n=$((n + 1))
    printf '%s' "$body" >"$WORK/body-$n.json"
    [ "$n" = 1 ] || args+=(--next)
    args+=("${PER_REQUEST[@]}" -o /dev/null -H "Authorization: Bearer $AI_KEY" -H 'Content-Type: application/json' -H 'Expect:'
      --data-binary "@$WORK/body-$n.json" "https://$AI_HOST/v1/chat/completions")
  done < <(tail -n 5 "$BODIES")
  [ "$n" = 5 ] || { echo "expected 5 logged bodies, found $n" >&2; return 1; }
  curl "${args[@]}"
}
timed() {
  local t0 t1
  t0=$EPOCHREALTIME
  "$@" >"$WORK/answer.json" || return 1
  t1=$EPOCHREALTIME
  elapsed_ms "$t0" "$t1"
}
actions() { python3 -c 'import json,sys; print(len(json.load(open(sys.argv[1]))["actions"]))' "$WORK/answer.json"; }

: >"$WORK/rounds.txt"
for i in $(seq "$ROUNDS"); do
  before=$(wc -l <"$BODIES")
  ours=$(timed ask "$i")
  planned=$(actions)
  requests=$(($(wc -l <"$BODIES") - before))
  theirs=$(timed peer)
  echo "$ours $theirs $requests $planned" >>"$WORK/rounds.txt"
done

col() { awk -v c="$1" '{ print $c }' "$WORK/rounds.txt"; }
OURS=$(median $(col 1)); PEER=$(median $(col 2))
echo "load average: $(cut -d' ' -f1-3 /proc/loadavg), $(nproc) processors"
echo "body sizes of the last round (bytes): $(tail -n 5 "$BODIES" | LC_ALL=C awk '{ printf "%d ", length($0) }')"
echo "round  ask ms  curl ms  AI requests  actions"
awk '{ printf "%5d %7.1f %8.1f %12d %8d\n", NR, $1, $2, $3, $4 }' "$WORK/rounds.txt"
echo "median ours $OURS ms, curl of the same five requests $PEER ms, ratio $(ratio "$OURS" "$PEER") (target <= 1.5)"
