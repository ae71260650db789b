# Shared by the benchmark scripts that drive the real launcher (sourced after
# https_server.sh): a state folder with one instance, the loopback Modrinth
# stand-in, the launcher in headless-channel mode and calls over its channel.
# Expects WORK, BUILD_DIR, HOSTS (for the certificate) and bench_pki done.
#
#   bench_build <targets...>                  builds on demand, quietly
#   bench_data_folder <home> <id> <version> <loader> <game-dir>
#                                             -> $DATA (the launcher's data folder)
#   bench_version_record <game-dir> <version> [record json]
#   bench_fake_modrinth <delay-ms> [hashes]   -> $FAKE_PORT, $FAKE_PID, $FAKE_LOG
#   bench_headless_start <home>               -> $Q_PID, $Q_PORT, $Q_TOKEN
#   bench_invoke <command> <json>             answer body on stdout; fails unless 200
#   bench_headless_stop, bench_fake_stop
#   bench_requests                            lines in the fake's log so far
#   median <numbers...>, ratio <a> <b>
#   elapsed_ms <t0> <t1>                      ms between two \$EPOCHREALTIME readings

source "$(dirname "${BASH_SOURCE[0]}")/build.sh"

bench_data_folder() {
  local home=$1
  DATA="$home/data/app.tolvaren.launcher"
  mkdir -p "$DATA" "$5"
  "$BUILD_DIR/bench/lib/bench_state" "$DATA" "$2" "$3" "$4" "$5"
}

# A version record the instance resolves to (the game folder is its own store).
bench_version_record() {
  local dir=$1/versions/$2
  mkdir -p "$dir"
  local record=${3:-}
  [ -n "$record" ] || record="{\"id\":\"$2\",\"type\":\"release\",\"mainClass\":\"net.minecraft.client.main.Main\",\"libraries\":[]}"
  printf '%s' "$record" >"$dir/$2.json"
}

bench_fake_modrinth() {
  FAKE_LOG="$WORK/fake-requests.log"
  : >"$FAKE_LOG"
  python3 "$BENCH_LIB/fake_modrinth.py" "$WORK/pki/server.pem" "$WORK/pki/server.key" "$FAKE_LOG" "$@" \
    >"$WORK/fake.out" 2>"$WORK/fake.err" &
  FAKE_PID=$!
  for _ in $(seq 200); do [ -s "$WORK/fake.out" ] && break; sleep 0.05; done
  FAKE_PORT=$(head -1 "$WORK/fake.out")
  [ -n "$FAKE_PORT" ] || { echo "the Modrinth stand-in did not start" >&2; cat "$WORK/fake.err" >&2; return 1; }
}

bench_fake_stop() {
  if [ -n "${FAKE_PID:-}" ]; then kill "$FAKE_PID" 2>/dev/null || true; wait "$FAKE_PID" 2>/dev/null || true; fi
  FAKE_PID=""
}

bench_requests() { wc -l <"$FAKE_LOG"; }

# Every host of HOSTS goes to the stand-in, which the launcher trusts through the CA.
# Without a stand-in (no FAKE_PORT) the launcher reaches no host at all.
bench_headless_start() {
  local home=$1 line="" routes=()
  [ -z "${FAKE_PORT:-}" ] || routes=(QUENDARI_CONNECT_TO="$(connect_to "$FAKE_PORT")" QUENDARI_EXTRA_CA="$CA")
  env -u QUENDARI_CHANNEL_PORT HOME="$home" XDG_DATA_HOME="$home/data" QUENDARI_CHANNEL=http "${routes[@]}" \
    "$BUILD_DIR/src/app/quendari" >"$WORK/quendari.out" 2>"$WORK/quendari.err" &
  Q_PID=$!
  for _ in $(seq 600); do
    line=$(grep -m1 '^channel: ' "$WORK/quendari.out" 2>/dev/null || true)
    [ -n "$line" ] && break
    sleep 0.05
  done
  [ -n "$line" ] || { echo "the launcher did not open its channel" >&2; cat "$WORK/quendari.err" >&2; return 1; }
  Q_PORT=$(sed -E 's|.*127\.0\.0\.1:([0-9]+)/.*|\1|' <<<"$line")
  Q_TOKEN=$(sed -E 's|.*token=||' <<<"$line")
}

bench_headless_stop() {
  if [ -n "${Q_PID:-}" ]; then
    kill -TERM "$Q_PID" 2>/dev/null || true
    for _ in $(seq 100); do kill -0 "$Q_PID" 2>/dev/null || break; sleep 0.05; done
    kill -KILL "$Q_PID" 2>/dev/null || true
    wait "$Q_PID" 2>/dev/null || true
  fi
  Q_PID=""
}

bench_invoke() {
  local out status
  out=$(curl -s -w '\n%{http_code}' -X POST -H "Authorization: Bearer $Q_TOKEN" -H 'Content-Type: application/json' \
    --data-binary "$2" "http://127.0.0.1:$Q_PORT/invoke/$1")
  status=${out##*$'\n'}
  printf '%s\n' "${out%$'\n'*}"
  [ "$status" = 200 ] || { echo "$1 answered $status: ${out%$'\n'*}" >&2; return 1; }
}

# Milliseconds between two readings of $EPOCHREALTIME (read without starting a process).
elapsed_ms() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.1f", (b - a) * 1000 }'; }

median() { printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END { printf "%.1f", NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.3f", a / b }'; }
