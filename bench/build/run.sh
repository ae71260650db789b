#!/usr/bin/env bash
# What a cold build costs: a fresh clone of a commit (HEAD by default) built
# from nothing, ccache off, exactly the targets scripts/test.sh builds.
#   bash bench/build/run.sh [commit] [jobs]
# Prints the CPU-seconds of the build (user + system of every compiler and
# linker), its wall time, the number of translation units, and the CPU-seconds
# expressed in reference units: one unit is the best-of-3 CPU time of a small
# test file that includes nlohmann/json, GoogleTest and fmt, compiled with the
# product's flags on the same machine in the same run, so figures taken under
# different loads stay comparable. Then the ten slowest objects.
set -euo pipefail
repo=$(cd "$(dirname "$0")/../.." && pwd)
source "$repo/bench/lib/build.sh"
bench_require /usr/bin/time git cmake ninja g++
commit=${1:-HEAD}
jobs=${2:-$(nproc)}
work=$(mktemp -d /tmp/quendari-build-bench.XXXXXX)
trap 'rm -rf "$work"' EXIT

git clone -q --no-checkout "$repo" "$work/tree"
git -C "$work/tree" checkout -q "$(git -C "$repo" rev-parse "$commit")"
# The interface's packages come from the registry in a real fresh clone; the
# build only reads them, so the ones already installed here serve.
for dir in ui tests/peers; do
  [ -d "$repo/$dir/node_modules" ] && ln -s "$repo/$dir/node_modules" "$work/tree/$dir/node_modules"
done

export CCACHE_DISABLE=1
cmake -S "$work/tree" -B "$work/build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DQUENDARI_TEST_HOOKS=ON >"$work/configure.log" 2>&1 || { cat "$work/configure.log"; exit 1; }

cpu_of() {  # runs a command, prints "user+system wall" of it and its children
  local out
  out=$( { /usr/bin/time -f "%U %S %e" "$@" >/dev/null 2>"$work/cmd.err"; } 2>&1 ) || true
  tail -1 "$work/cmd.err" | awk '{printf "%.2f %.2f\n", $1 + $2, $3}'
}

# The reference unit, measured before and after the build so a load change
# during the run shows as a spread.
cat >"$work/reference.cpp" <<'CPP'
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
TEST(Reference, RoundTrip) {
  const auto value = nlohmann::json::parse(R"({"a":[1,2,3]})");
  EXPECT_EQ(fmt::format("{}", value["a"].size()), "3");
}
CPP
reference() {
  local best=""
  for _ in 1 2 3; do
    local t
    t=$(cpu_of g++ -O2 -g -DNDEBUG -std=c++23 -Wall -Wextra -Wpedantic -pthread -c "$work/reference.cpp" -o "$work/reference.o" | cut -d' ' -f1)
    if [ -z "$best" ] || awk "BEGIN{exit !($t < $best)}"; then best=$t; fi
  done
  echo "$best"
}
ref_before=$(reference)

read -r build_cpu build_wall < <(cpu_of ninja -C "$work/build" -j"$jobs")
[ -f "$work/build/src/app/quendari" ] || { echo "build failed:"; cat "$work/cmd.err" | tail -30; exit 1; }
ref_after=$(reference)
ref=$(awk "BEGIN{print ($ref_before < $ref_after) ? $ref_before : $ref_after}")

units=$(awk -F'\t' '!/^#/ && $4 ~ /\.o$/' "$work/build/.ninja_log" | wc -l)
echo "commit:            $(git -C "$work/tree" rev-parse --short HEAD)"
echo "jobs:              $jobs on $(nproc) cores, load before: $(cut -d' ' -f1-3 /proc/loadavg)"
echo "translation units: $units"
echo "build CPU:         ${build_cpu} s (user + system)"
echo "build wall:        ${build_wall} s"
echo "reference compile: ${ref} s (best of 3; before ${ref_before}, after ${ref_after})"
awk "BEGIN{printf \"reference units:   %.0f\n\", $build_cpu / $ref}"
echo "ten slowest objects (wall seconds as ninja saw them):"
awk -F'\t' '!/^#/ && $4 ~ /\.o$/ {printf "%8.1f  %s\n", ($2 - $1) / 1000, $4}' "$work/build/.ninja_log" \
  | sort -rn | head -10
