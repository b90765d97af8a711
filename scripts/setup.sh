#!/bin/sh
# Installs the Debian packages the build, the tests and the wizard use, then
# configures and builds in one build folder: $BUILD_DIR (default build/),
# which run.sh, test.sh and render-pages.sh use too. Safe to run again: only
# missing packages are installed and the build redoes only what changed.
# Run as root, or as a desktop user with sudo (asked only when a package is
# missing). Arguments name the build targets to build (default: all).
# Environment: BUILD_DIR, BUILD_TYPE (default Release).
set -eu
cd "$(dirname "$0")/.."

# What each package is for:
#   compiler, build tools            build-essential cmake ninja-build pkg-config
#   a compiler cache for rebuilds    ccache (see compiler-cache.sh)
#   libraries the wizard links       libboost-dev libserialport-dev tcl8.6-dev tk8.6-dev
#                                    nlohmann-json3-dev libssl-dev libzip-dev libpugixml-dev
#                                    zlib1g-dev
#   the window's Helvetica           fonts-urw-base35 (Nimbus Sans, metric-compatible)
#   tests and benchmarks             libgtest-dev libgmock-dev libbenchmark-dev
#   window tests without a screen    xvfb xauth
#   the .deb and its test            dpkg-dev file desktop-file-utils man-db
#   the first-run benchmark          x11-utils (xwininfo: is the window up?)
#   links between test namespaces    iproute2 (ip: veth pairs for the two-link discovery test)
#   fuzzing (clang's libFuzzer)      clang libclang-rt-14-dev
#   the format check                 clang-format-14
#   benchmark and fixture workbooks  python3 python3-openpyxl python3-odf
PACKAGES="
  build-essential cmake ninja-build pkg-config
  ccache
  libboost-dev libserialport-dev tcl8.6-dev tk8.6-dev
  nlohmann-json3-dev libssl-dev libzip-dev libpugixml-dev zlib1g-dev
  fonts-urw-base35
  libgtest-dev libgmock-dev libbenchmark-dev
  xvfb xauth
  dpkg-dev file desktop-file-utils man-db
  x11-utils
  iproute2
  clang libclang-rt-14-dev
  clang-format-14
  python3 python3-openpyxl python3-odf
"
BUILD_DIR=${BUILD_DIR:-build}
BUILD_TYPE=${BUILD_TYPE:-Release}

say() { echo "setup: $*"; }

. scripts/install-packages.sh
# shellcheck disable=SC2086
install_packages setup $PACKAGES

. scripts/compiler-cache.sh
say "configuring $BUILD_DIR ($BUILD_TYPE, warnings as errors${CCACHE_BASEDIR:+, through ccache})"
# shellcheck disable=SC2086
cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE="$BUILD_TYPE" -DNIVAR_WERROR=ON $CACHE_ARGS
if [ $# -gt 0 ]; then
  say "building $* in $BUILD_DIR ([done/total] steps)"
  cmake --build "$BUILD_DIR" --target "$@"
else
  say "building in $BUILD_DIR ([done/total] steps)"
  cmake --build "$BUILD_DIR"
fi
say "build ready in $BUILD_DIR"
