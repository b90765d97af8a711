#!/bin/sh
# The Windows part's figures: how long its build takes from nothing (the
# Windows libraries from Debian's sources, then the project, no compiler
# cache) and again with the caches warm (libraries built, ccache filled),
# and how large its programs, installer and zip are. Builds in a clone of
# the current commit in a temporary folder with a cache folder of its own,
# so neither this checkout nor the machine's caches are used or touched.
# Programs under wine run in an emulator, so no start-up or page timing is
# taken here: those would be wine's figures, not Windows'.
# Usage: sh bench/windows_build.sh   (JOBS: compile jobs, default nproc)
set -eu
ROOT=$(cd "$(dirname "$0")/.." && pwd)
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
trap 'exit 1' INT TERM HUP

git clone -q "$ROOT" "$WORK/checkout"
cd "$WORK/checkout"
export NIVAR_WINDOWS_CACHE="$WORK/cache"
export CCACHE_DIR="$WORK/ccache"
export WINDOWS_BUILD_DIR="$WORK/build"
echo "windows build: $(git rev-parse --short HEAD), $(nproc) cores"

t0=$(date +%s)
CCACHE_DISABLE=1 sh scripts/windows-deps.sh >"$WORK/deps.log" 2>&1
t1=$(date +%s)
echo "windows build: cold, the Windows libraries from source: $((t1 - t0)) s"
sh scripts/build-windows.sh >"$WORK/cold.log" 2>&1
t2=$(date +%s)
echo "windows build: cold, the project (ccache filling), with its installer and zip: $((t2 - t1)) s"
rm -rf "$WINDOWS_BUILD_DIR"
sh scripts/build-windows.sh >"$WORK/warm.log" 2>&1
t3=$(date +%s)
echo "windows build: warm (libraries kept, ccache full), the whole part from a new build folder, installer and zip included: $((t3 - t2)) s"
touch packaging/windows/installer.nsi
cmake --build "$WINDOWS_BUILD_DIR" --target windows-packages >"$WORK/packages.log" 2>&1
t4=$(date +%s)
echo "windows build: the installer and the zip again: $((t4 - t3)) s"

size() { printf '%s %s\n' "$(wc -c <"$1" | tr -d ' ')" "$(basename "$1")"; }
stage=$(ls -d "$WINDOWS_BUILD_DIR"/windows/stage/*/)
# The programs as they ship (stripped, as the packages carry them).
for f in "$stage"bin/*.exe "$stage"bin/*.dll "$WINDOWS_BUILD_DIR"/nivar-wizard-*-setup.exe \
  "$WINDOWS_BUILD_DIR"/nivar-wizard-*-windows-x64.zip; do
  echo "windows build: size $(size "$f") bytes"
done
echo "windows build: installed $(du -sk "$stage" | cut -f1) KiB (the programs, the Tcl/Tk DLLs and script libraries, licences)"
