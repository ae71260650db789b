#!/usr/bin/env bash
# Installs what the build, the tests and the interface need, then configures and
# builds. Safe to run again: every step checks before it acts.
set -euo pipefail
cd "$(dirname "$0")/.."

DEB_PACKAGES=(
  # toolchain
  build-essential cmake ninja-build ccache pkg-config git
  # libraries
  libcurl4-openssl-dev libboost1.81-dev libboost-url1.81-dev nlohmann-json3-dev libfmt-dev libssl-dev
  libsodium-dev libre2-dev libzip-dev libarchive-dev libdeflate-dev zlib1g-dev
  libbrotli-dev libspng-dev libminiupnpc-dev libicu-dev
  # the window agent JAR is built against ASM (with its remapper for the relocation)
  libasm-java
  libsecret-1-dev libnotify-dev libgtk-3-dev libwebkit2gtk-4.1-dev
  # tests and benchmarks
  libgtest-dev libgmock-dev libbenchmark-dev libcpp-httplib-dev
  dbus dbus-x11 gnome-keyring libsecret-tools xvfb xauth x11-utils xdotool imagemagick
  openjdk-17-jdk-headless curl aria2 nginx-light openssl procps strace
  # fuzzing (clang 16 compiles g++ 12's <expected>; its runtime brings libFuzzer)
  clang-16 libclang-rt-16-dev
  # archive peers the tests and benchmarks compare against
  zip unzip libarchive-tools python3 7zip
  # the import benchmark compares a copy import with rsync
  rsync
  # the update signature peer
  minisign
  # the peer-to-peer benchmark's byte-relay peer
  socat
  # interface
  nodejs chromium fonts-noto-cjk
)

missing=()
for p in "${DEB_PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "setup: installing ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# Interface packages (only when the interface exists and its modules are stale).
if [ -f ui/package.json ]; then
  if [ ! -d ui/node_modules ] || [ ui/package-lock.json -nt ui/node_modules ]; then
    (cd ui && npm ci --no-audit --no-fund --loglevel=error)
  fi
fi

# Independent implementations the tests compare against (run with node).
if [ ! -d tests/peers/node_modules ] || [ tests/peers/package-lock.json -nt tests/peers/node_modules ]; then
  (cd tests/peers && npm ci --no-audit --no-fund --loglevel=error)
fi

BUILD_DIR=${BUILD_DIR:-build}
if [ ! -f "$BUILD_DIR/build.ninja" ]; then
  cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DQUENDARI_TEST_HOOKS=ON ${CMAKE_EXTRA_ARGS:-}
fi
cmake --build "$BUILD_DIR" -j"$(nproc)"
