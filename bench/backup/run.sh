#!/usr/bin/env bash
# Cloud-backup benchmarks.
#
#   bench/backup/run.sh pack
#     pack_backup_files (fixed key, empty cache) on two worlds made once:
#       (a) 64 region files of 4 MiB in the real layout plus level data (256 MiB)
#       (b) 20,000 .dat/.json files of 200 B-8 KiB
#     against, on the same folders, interleaved, median of 3:
#       7-Zip: 7z a -tzip -mem=AES256 -mx=9 -p... into one archive
#       zip -9 -r -q (no encryption: the floor)
#     Targets: (a) ours <= 0.5 of 7-Zip's time, (b) <= 1.0. Also a warm run
#     (the cache filled: nothing packed again).
#
#   dbus-run-session -- scripts/with-keyring.sh bench/backup/run.sh upload
#     The launcher in headless-channel mode backs up a world of level.dat and
#     64 region files of 4 MiB random bytes to the loopback backup service
#     (bench/backup/fake_backup_server). A first backup fills the object cache;
#     before each timed run the service and the launcher start afresh and the
#     device enrols again. Ours: from the service receiving "prepare" to it
#     receiving "commit" (its log). Peer: curl --parallel --parallel-max 4
#     posting the same chunks (cut from the same archives with split -b 1048576,
#     the same headers, a fixed token) to the service in lenient mode, the
#     whole curl process timed. Interleaved, BENCH_UPLOAD_ROUNDS (5) each.
#     Target: median ours / curl <= 1.0.
#
#   BUILD_DIR (default build), BENCH_DIR (default /tmp/quendari-bench-backup), BENCH_ROUNDS (3)
set -euo pipefail

HERE=$(cd "$(dirname "$0")" && pwd)
ROOT=$(cd "$HERE/../.." && pwd)
BUILD_DIR=${BUILD_DIR:-$ROOT/build}
BENCH_DIR=${BENCH_DIR:-/tmp/quendari-bench-backup}
ROUNDS=${BENCH_ROUNDS:-3}
source "$HERE/../lib/build.sh"

SEVEN=$(command -v 7zz || command -v 7z || true)
[ -n "$SEVEN" ] || { echo "run.sh: 7-Zip (7zz or 7z) is missing (scripts/setup.sh installs it)" >&2; exit 1; }
bench_require zip /usr/bin/time python3

median() { python3 -c 'import sys,statistics; print("%.3f" % statistics.median(float(x) for x in sys.argv[1:]))' "$@"; }

# Wall, user+system seconds of a command: "<wall> <cpu>".
timed() {
  local report
  report=$(mktemp)
  /usr/bin/time -f "%e %U %S" -o "$report" "$@" >/dev/null 2>&1
  awk '{ printf "%.3f %.3f\n", $1, $2 + $3 }' "$report"
  rm -f "$report"
}

pack_bench() {
  bench_build bench_backup
  local driver="$BUILD_DIR/bench/backup/bench_backup"
  if [ ! -f "$BENCH_DIR/worlds.done" ]; then
    rm -rf "$BENCH_DIR/worlds"
    echo "making the worlds in $BENCH_DIR/worlds ..." >&2
    "$driver" worlds "$BENCH_DIR/worlds"
    touch "$BENCH_DIR/worlds.done"
  fi
  echo "cores: $(nproc); 7-Zip: $("$SEVEN" | sed -n 2p | tr -s ' ' | cut -c1-40)"
  for world in regions small; do
    local dir="$BENCH_DIR/worlds/$world" scratch="$BENCH_DIR/scratch"
    local in_bytes
    in_bytes=$(du -sb --apparent-size "$dir" | cut -f1)
    local ours=() ours_cpu=() seven=() seven_cpu=() zipt=() zip_cpu=() ours_out=0 seven_out=0 zip_out=0
    for ((round = 0; round < ROUNDS; round++)); do
      rm -rf "$scratch"; mkdir -p "$scratch"; sync
      read -r files _ ours_out w c < <("$driver" pack "$dir" "$scratch/cache")
      ours+=("$w"); ours_cpu+=("$c")
      rm -rf "$scratch"; mkdir -p "$scratch"; sync
      read -r w c < <(cd "$dir" && timed "$SEVEN" a -tzip -mem=AES256 -mx=9 -pbench-password "$scratch/out.zip" .)
      seven+=("$w"); seven_cpu+=("$c"); seven_out=$(stat -c %s "$scratch/out.zip")
      rm -rf "$scratch"; mkdir -p "$scratch"; sync
      read -r w c < <(cd "$dir" && timed zip -9 -r -q "$scratch/out.zip" .)
      zipt+=("$w"); zip_cpu+=("$c"); zip_out=$(stat -c %s "$scratch/out.zip")
    done
    # Warm: the cache of the last round of ours, filled again first.
    rm -rf "$scratch"; mkdir -p "$scratch"
    "$driver" pack "$dir" "$scratch/cache" >/dev/null
    read -r _ _ _ warm warm_cpu < <("$driver" pack "$dir" "$scratch/cache")
    rm -rf "$scratch"
    local m_ours m_seven m_zip
    m_ours=$(median "${ours[@]}"); m_seven=$(median "${seven[@]}"); m_zip=$(median "${zipt[@]}")
    python3 - "$world" "$files" "$in_bytes" "$m_ours" "$(median "${ours_cpu[@]}")" "$ours_out" \
      "$m_seven" "$(median "${seven_cpu[@]}")" "$seven_out" "$m_zip" "$(median "${zip_cpu[@]}")" "$zip_out" \
      "$warm" "$warm_cpu" <<'PY'
import sys
(world, files, inb, ours, ours_cpu, ours_out, seven, seven_cpu, seven_out, zipt, zip_cpu, zip_out,
 warm, warm_cpu) = sys.argv[1:]
inb = int(inb); mb = inb / 1e6
def row(name, wall, cpu, out):
    wall, cpu, out = float(wall), float(cpu), int(out)
    print(f"  {name:<22} {wall:8.3f} s  {mb / wall:8.1f} MB/s  cpu {cpu:7.2f} s  ratio {out / inb:6.3f}")
target = 0.5 if world == "regions" else 1.0
print(f"({'a' if world == 'regions' else 'b'}) {world}: {files} files, {mb:.1f} MB")
row("ours pack_backup_files", ours, ours_cpu, ours_out)
row("7-Zip AES-256 -mx=9", seven, seven_cpu, seven_out)
row("zip -9 (no encryption)", zipt, zip_cpu, zip_out)
print(f"  warm (cache filled)    {float(warm):8.3f} s  cpu {float(warm_cpu):7.2f} s")
r = float(ours) / float(seven)
print(f"  ours / 7-Zip = {r:.3f} (target <= {target}) {'PASS' if r <= target else 'FAIL'}")
PY
  done
}

# Starts the backup service with a log; sets SERVICE_PID, SERVICE_URL, SERVICE_CONNECT, SERVICE_CA.
service_start() {
  local log=$1 out=$WORK/service.out
  shift
  : >"$out"
  "$BUILD_DIR/bench/backup/fake_backup_server" "$log" "$@" >"$out" 2>"$WORK/service.err" &
  SERVICE_PID=$!
  for _ in $(seq 400); do [ "$(wc -l <"$out")" -ge 3 ] && break; sleep 0.02; done
  SERVICE_URL=$(sed -n 's/^url //p' "$out")
  SERVICE_CONNECT=$(sed -n 's/^connect-to //p' "$out")
  SERVICE_CA=$(sed -n 's/^ca //p' "$out")
  [ -n "$SERVICE_CA" ] || { echo "the backup service did not start" >&2; cat "$WORK/service.err" >&2; return 1; }
}

service_stop() {
  if [ -n "${SERVICE_PID:-}" ]; then kill -TERM "$SERVICE_PID" 2>/dev/null || true; wait "$SERVICE_PID" 2>/dev/null || true; fi
  SERVICE_PID=""
}

# The launcher on the current service; sets Q_PID, Q_PORT, Q_TOKEN.
launcher_start() {
  local line=""
  : >"$WORK/quendari.out"
  env -u QUENDARI_CHANNEL_PORT HOME="$HOME_DIR" XDG_DATA_HOME="$HOME_DIR/data" QUENDARI_CHANNEL=http \
    QUENDARI_CONNECT_TO="$SERVICE_CONNECT" QUENDARI_EXTRA_CA="$SERVICE_CA" \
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

# One backup of the world by the launcher, enrolled afresh, logged into $1.
backup_once() {
  local log=$1
  service_start "$log"
  launcher_start
  bench_invoke backup_enroll "{\"url\":\"$SERVICE_URL\",\"code\":\"bench\"}" >/dev/null
  bench_invoke backup_start '{"instance":"bench-inst","world":"upload"}' >/dev/null
  for _ in $(seq 6000); do grep -q '^commit ' "$log" && break; sleep 0.05; done
  grep -q '^commit ' "$log" || { echo "the backup did not reach commit" >&2; cat "$WORK/quendari.err" >&2; return 1; }
  bench_headless_stop
  service_stop
}

# The curl configuration posting every cut chunk to the current service.
peer_config() {
  local token=$1 host=${SERVICE_CONNECT%%:*} piece name object offset first=1
  for piece in "$WORK/chunks"/*; do
    name=${piece##*/}
    object=${name%%.*}
    offset=$((10#${name##*.} * 1048576))
    [ -n "$first" ] || echo next
    first=""
    cat <<EOF
silent
show-error
fail
url = "https://$host/tolvaren/backup/backup.php?action=chunk&object=$object&offset=$offset"
data-binary = "@$piece"
header = "Authorization: Bearer $token"
header = "Content-Type: application/octet-stream"
header = "Expect:"
user-agent = "Tolvaren/0.2.0"
connect-to = "$SERVICE_CONNECT"
cacert = "$SERVICE_CA"
output = "/dev/null"
write-out = "%{time_total}\n"
EOF
  done
}

upload_bench() {
  source "$HERE/../lib/headless.sh"
  bench_require curl split sha256sum python3
  if [ -z "${DBUS_SESSION_BUS_ADDRESS:-}" ] || [ -z "${QUENDARI_TEST_KEYRING_DIR:-}" ]; then
    echo "run.sh upload: run it as dbus-run-session -- scripts/with-keyring.sh bench/backup/run.sh upload" >&2
    exit 1
  fi
  bench_build quendari bench_backup bench_state fake_backup_server
  local rounds=${BENCH_UPLOAD_ROUNDS:-5} token=bench-upload-token
  WORK=$(mktemp -d /tmp/quendari-bench-upload-XXXXXX)
  trap 'bench_headless_stop; service_stop; rm -rf "$WORK"' EXIT
  HOME_DIR=$WORK/home
  bench_data_folder "$HOME_DIR" bench-inst 1.20.1 vanilla "$WORK/game"
  "$BUILD_DIR/bench/backup/bench_backup" random-world "$WORK/game/saves/upload"

  echo "filling the object cache with a first backup ..." >&2
  backup_once "$WORK/first.log"

  # The peer's chunks: every cached archive cut as the launcher cuts it.
  local cache archive object
  cache=$(find "$DATA/backup-cache" -mindepth 1 -maxdepth 1 -type d | head -1)
  mkdir -p "$WORK/chunks"
  for archive in "$cache"/*.zip; do
    object=$(sha256sum "$archive" | cut -c1-64)
    split -b 1048576 -d -a 4 "$archive" "$WORK/chunks/$object."
  done

  local ours=() peer=() ours_logs=() peer_times=() round t0 t1
  for ((round = 0; round < rounds; round++)); do
    backup_once "$WORK/ours-$round.log"
    ours_logs+=("$WORK/ours-$round.log")
    ours+=("$(awk '$1 == "prepare" && !p { p = $2 } $1 == "commit" && !c { c = $2 } END { printf "%.1f", (c - p) / 1e6 }' \
      "$WORK/ours-$round.log")")

    service_start "$WORK/peer-$round.log" --lenient --token "$token"
    peer_config "$token" >"$WORK/curl.cfg"
    t0=$EPOCHREALTIME
    curl --no-progress-meter --parallel --parallel-max 4 --config "$WORK/curl.cfg" >"$WORK/peer-$round.times"
    t1=$EPOCHREALTIME
    peer+=("$(elapsed_ms "$t0" "$t1")")
    peer_times+=("$WORK/peer-$round.times")
    service_stop
    echo "round $((round + 1)): ours ${ours[-1]} ms, curl ${peer[-1]} ms" >&2
  done

  python3 - "$(nproc)" "$rounds" "${ours[*]}" "${peer[*]}" "${ours_logs[*]}" "${peer_times[*]}" <<'PY'
import statistics, sys
cores, rounds = sys.argv[1], int(sys.argv[2])
ours = [float(x) for x in sys.argv[3].split()]
peer = [float(x) for x in sys.argv[4].split()]
def pct(values, p):
    values = sorted(values)
    return values[min(len(values) - 1, int(round(p / 100 * (len(values) - 1))))]
# Ours: per object, the time between its successive chunks reaching the
# service (a chunk's round trip and the next read). Bytes: what chunks carried.
gaps, sent, chunks = [], 0, 0
for path in sys.argv[5].split():
    last = {}
    for line in open(path):
        f = line.split()
        if f[0] != "chunk":
            continue
        chunks += 1
        sent += int(f[5])
        if f[3] in last:
            gaps.append((int(f[1]) - last[f[3]]) / 1e6)
        last[f[3]] = int(f[1])
sent //= rounds
chunks //= rounds
curl_times = [float(x) * 1000 for path in sys.argv[6].split() for x in open(path).read().split()]
m_ours, m_peer = statistics.median(ours), statistics.median(peer)
print(f"cores: {cores}; {chunks} chunks, {sent / 1e6:.1f} MB a run; {rounds} interleaved runs")
print(f"ours (prepare -> commit at the service): median {m_ours:.1f} ms, {sent / 1e6 / (m_ours / 1000):.1f} MB/s, "
      f"chunk gap p50 {pct(gaps, 50):.1f} ms, p99 {pct(gaps, 99):.1f} ms")
print(f"curl --parallel-max 4 (whole process):   median {m_peer:.1f} ms, {sent / 1e6 / (m_peer / 1000):.1f} MB/s, "
      f"request time p50 {pct(curl_times, 50):.1f} ms, p99 {pct(curl_times, 99):.1f} ms")
r = statistics.median([o / p for o, p in zip(ours, peer)])
print(f"median ratio ours / curl = {r:.3f} (target <= 1.0) {'PASS' if r <= 1.0 else 'FAIL'}")
PY
}

case "${1:-}" in
  pack) pack_bench ;;
  upload) upload_bench ;;
  *) echo "usage: bench/backup/run.sh pack | upload" >&2; exit 2 ;;
esac
