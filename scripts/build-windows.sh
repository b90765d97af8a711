#!/bin/sh
# Cross-builds the wizard for 64-bit Windows 10 and later on Debian 12:
# installs the Debian packages the cross-build uses, builds the Windows
# libraries Debian has only for Linux (scripts/windows-deps.sh, cached outside
# the clone), then configures and builds in $WINDOWS_BUILD_DIR (default
# build-windows/) with cmake/mingw-w64-x86_64.cmake. Safe to run again: only
# missing packages are installed, cached libraries are not rebuilt, and the
# build redoes only what changed. Run as root, or as a desktop user with sudo
# (asked only when a package is missing). Arguments name the build targets
# to build; without any it builds everything, then writes the installer and
# the zip into the build folder:
#   nivar-wizard-<version>-windows-x64-setup.exe
#   nivar-wizard-<version>-windows-x64.zip
# Environment: WINDOWS_BUILD_DIR, BUILD_TYPE
# (default Release), NIVAR_WINDOWS_CACHE and NIVAR_WINDOWS_DEPS_SKIP (see
# windows-deps.sh). The tests run with ctest in the build folder, each
# program through wine (scripts/windows-run.sh).
set -eu
cd "$(dirname "$0")/.."

# What each package is for:
#   the Windows compilers            g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix
#                                    mingw-w64-tools
#   zlib for Windows                 libz-mingw-w64-dev
#   build tools                      cmake ninja-build make pkg-config
#   a compiler cache for rebuilds    ccache (see compiler-cache.sh)
#   fetching Debian's sources        dpkg-dev (dpkg-source)
#   header-only libraries, shared
#   with the Linux build             libboost-dev nlohmann-json3-dev
#   GoogleTest's sources             googletest
#   running the .exe files           wine wine64
#   window tests without a screen    xvfb xauth
#   the installer and the icon       nsis icoutils
PACKAGES="
  g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix mingw-w64-tools
  libz-mingw-w64-dev
  cmake ninja-build make pkg-config
  ccache
  dpkg-dev
  libboost-dev nlohmann-json3-dev
  googletest
  wine wine64
  xvfb xauth
  nsis icoutils
"
WINDOWS_BUILD_DIR=${WINDOWS_BUILD_DIR:-build-windows}
BUILD_TYPE=${BUILD_TYPE:-Release}

say() { echo "build-windows: $*"; }

. scripts/install-packages.sh
# shellcheck disable=SC2086
install_packages build-windows $PACKAGES

say "the Windows libraries"
sh scripts/windows-deps.sh
NIVAR_WINDOWS_CACHE=${NIVAR_WINDOWS_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/nivar-windows}

. scripts/compiler-cache.sh
say "configuring $WINDOWS_BUILD_DIR ($BUILD_TYPE, for Windows x64, warnings as errors${CCACHE_BASEDIR:+, through ccache})"
# shellcheck disable=SC2086
cmake -S . -B "$WINDOWS_BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE="$BUILD_TYPE" -DNIVAR_WERROR=ON \
  -DCMAKE_TOOLCHAIN_FILE="$(pwd)/cmake/mingw-w64-x86_64.cmake" \
  -DNIVAR_WINDOWS_DEPS="$NIVAR_WINDOWS_CACHE/root" $CACHE_ARGS
if [ $# -gt 0 ]; then
  say "building $* in $WINDOWS_BUILD_DIR ([done/total] steps)"
  cmake --build "$WINDOWS_BUILD_DIR" --target "$@"
else
  say "building in $WINDOWS_BUILD_DIR ([done/total] steps)"
  cmake --build "$WINDOWS_BUILD_DIR"
  say "making the installer and the zip"
  cmake --build "$WINDOWS_BUILD_DIR" --target windows-packages
fi
say "build ready in $WINDOWS_BUILD_DIR"
