#!/usr/bin/env bash
# Sets up what is missing, builds, and runs every test. Non-zero on any failure.
#   scripts/test.sh          the normal build (build/)
#   scripts/test.sh --asan   AddressSanitizer + UBSan build (build-asan/)
set -euo pipefail
cd "$(dirname "$0")/.."
if [ "${1:-}" = "--asan" ]; then
  export BUILD_DIR=build-asan CMAKE_EXTRA_ARGS="-DQUENDARI_ASAN=ON"
  # Leaks and undefined behaviour that belong to the system libraries
  # themselves are listed, each with its reason, in lsan.supp and ubsan.supp;
  # ours must be fixed. Undefined behaviour ends the process so that a report
  # fails its test instead of scrolling past.
  export LSAN_OPTIONS="suppressions=$PWD/scripts/lsan.supp:print_suppressions=0"
  export UBSAN_OPTIONS="suppressions=$PWD/scripts/ubsan.supp:print_stacktrace=1:halt_on_error=1"
fi
BUILD_DIR=${BUILD_DIR:-build}
if [ -n "${CI:-}" ]; then export CMAKE_EXTRA_ARGS="${CMAKE_EXTRA_ARGS:-} -DQUENDARI_WERROR=ON"; fi
scripts/setup.sh
export BUILD_DIR
# The credential tests talk to a real Secret Service on a private session bus.
exec dbus-run-session -- scripts/with-keyring.sh ctest --test-dir "$BUILD_DIR" --output-on-failure -j"$(nproc)" --timeout 600
