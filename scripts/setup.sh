#!/bin/sh
# Installs every Debian package the project needs, then configures and builds.
# Safe to run again: apt-get skips what is installed and CMake rebuilds only
# what changed.
set -eu
cd "$(dirname "$0")/.."

PACKAGES="
  build-essential cmake ninja-build pkg-config
  clang libclang-rt-14-dev
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  libboost-dev libboost-system-dev
  libserialport-dev libmdnsd-dev
  tcl8.6-dev tk8.6-dev
  nlohmann-json3-dev libssl-dev
  libzip-dev libpugixml-dev
  python3 python3-openpyxl python3-odf
  xvfb xauth
"

missing=""
for p in $PACKAGES; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing="$missing $p"
done
if [ -n "$missing" ]; then
  export DEBIAN_FRONTEND=noninteractive
  apt-get update
  # shellcheck disable=SC2086
  apt-get install -y --no-install-recommends $missing
fi

BUILD_DIR=${BUILD_DIR:-build}
cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build "$BUILD_DIR"
