# Sourced by every benchmark script: checks the tools it runs and builds what
# it runs, on demand and quietly, configuring the build folder first when it
# has never been.
#
#   bench_require <tools...>                           stops when one is missing
#   bench_build <targets...> [cmake --build options]   uses $BUILD_DIR

BENCH_LIB=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)

bench_build() {
  if [ ! -f "$BUILD_DIR/build.ninja" ]; then
    cmake -S "$BENCH_LIB/../.." -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUENDARI_TEST_HOOKS=ON >/dev/null
  fi
  cmake --build "$BUILD_DIR" --target "$@" >/dev/null
}

bench_require() {
  local tool
  for tool in "$@"; do
    command -v "$tool" >/dev/null || { echo "$(basename "$0"): $tool is missing (scripts/setup.sh installs it)" >&2; exit 1; }
  done
}
