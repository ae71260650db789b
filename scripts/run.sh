#!/usr/bin/env bash
# Sets up what is missing, builds, and starts Quendari.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
exec "${BUILD_DIR:-build}/src/app/quendari" "$@"
