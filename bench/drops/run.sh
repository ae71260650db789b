#!/usr/bin/env bash
# drop_inspect of a 1 GiB ".zip" holding a versions folder, through the
# headless channel, against sha256sum and openssl dgst -sha256 of the same
# file: inspection hashes the whole file, so hashing dominates. The file is
# read once first (warm page cache); then one warm-up round and N rounds, the
# three interleaved. Prints the medians and the ratios ours / peer.
# Targets: <= 0.6 x sha256sum, <= 1.15 x openssl.
#
#   bench/drops/run.sh [N]      (BUILD_DIR, default N=5)
set -euo pipefail

HERE=$(cd "$(dirname "$0")" && pwd)
ROOT=$(cd "$HERE/../.." && pwd)
BUILD_DIR=${BUILD_DIR:-$ROOT/build}
N=${1:-5}

source "$HERE/../lib/headless.sh"
bench_require python3 curl sha256sum openssl
bench_build quendari -j4

WORK=$(mktemp -d /tmp/quendari-bench-drops-XXXXXX)
trap 'bench_headless_stop; rm -rf "$WORK"' EXIT

# Sixteen stored 64 MiB entries of random bytes and a version record.
PACK=$WORK/pack.zip
python3 - "$PACK" <<'PY'
import os, sys, zipfile
with zipfile.ZipFile(sys.argv[1], "w", zipfile.ZIP_STORED) as z:
    z.writestr("MyPack/versions/1.20.1/1.20.1.json", '{"id":"1.20.1"}')
    for i in range(16):
        z.writestr(f"MyPack/mods/blob{i}.bin", os.urandom(64 << 20))
PY
cat "$PACK" >/dev/null

bench_headless_start "$WORK/home"
ARGS=$(python3 -c 'import json, sys; print(json.dumps({"path": sys.argv[1]}))' "$PACK")

ours() { bench_invoke drop_inspect "$ARGS" >"$WORK/answer.json"; }
sha() { sha256sum "$PACK" >/dev/null; }
ossl() { openssl dgst -sha256 "$PACK" >/dev/null; }

timed() {  # timed <fn>: milliseconds on stdout
  local t0 t1
  t0=$EPOCHREALTIME
  "$1"
  t1=$EPOCHREALTIME
  elapsed_ms "$t0" "$t1"
}

ours && sha && ossl
grep -q '"kind":"zip"' "$WORK/answer.json" || { echo "run.sh: unexpected answer: $(cat "$WORK/answer.json")" >&2; exit 1; }
o=() s=() l=()
for _ in $(seq "$N"); do
  o+=("$(timed ours)")
  s+=("$(timed sha)")
  l+=("$(timed ossl)")
done

echo "file: $(stat -c %s "$PACK") bytes; machine: $(nproc) cores, load $(cut -d' ' -f1-3 /proc/loadavg)"
echo "runs (ms): ours ${o[*]}; sha256sum ${s[*]}; openssl ${l[*]}"
mo=$(median "${o[@]}") ms=$(median "${s[@]}") ml=$(median "${l[@]}")
printf 'median ms: drop_inspect %s  sha256sum %s  openssl %s\n' "$mo" "$ms" "$ml"
printf 'ours/sha256sum %s (target <= 0.6)  ours/openssl %s (target <= 1.15)\n' "$(ratio "$mo" "$ms")" "$(ratio "$mo" "$ml")"
