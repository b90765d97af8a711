#!/bin/sh
# Runs a Windows program of the cross-build under wine: ctest and
# gtest_discover_tests call it (the toolchain's emulator), and so can you:
#   scripts/windows-run.sh [--deps DIR] [--] build-windows/tests/x/x_tests.exe ARGS
#   scripts/windows-run.sh --server-start | --server-stop | --server-pids
# The second form keeps one wine server running for the prefix until
# --server-stop (test.sh does so around the Windows tests): each program
# then starts in a fraction of a second instead of some seconds.
# DIR (default: the folder windows-deps.sh assembles) holds bin/ with the
# Tcl/Tk DLLs and lib/tcl8.6 and lib/tk8.6 beside it, where tcl86.dll looks
# for its script library by itself.
# The wine prefix is kept outside the clone, in the Windows cache
# ($NIVAR_WINDOWS_CACHE, default ~/.cache/nivar-windows/wine; WINEPREFIX
# overrides it); the first run in a new prefix boots it (about half a minute).
# Wine never installs Mono or Gecko here (both would be downloaded), and says
# nothing of its own unless WINEDEBUG asks.
set -eu
cache=${NIVAR_WINDOWS_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/nivar-windows}
deps=$cache/root
if [ "${1:-}" = "--deps" ]; then
  deps=$2
  shift 2
fi
[ "${1:-}" = "--" ] && shift
if [ $# -eq 0 ]; then
  echo "windows-run: name the program to run" >&2
  exit 2
fi

if [ -x /usr/lib/wine/wine64 ]; then
  # Debian's wine script picks this one when there is no 32-bit wine, after
  # a hint about installing it; the hint is all it adds.
  wine=/usr/lib/wine/wine64
  export WINELOADER=$wine
elif command -v wine64 >/dev/null 2>&1; then
  wine=wine64
elif command -v wine >/dev/null 2>&1; then
  wine=wine
else
  echo "windows-run: wine is not installed (apt-get install wine wine64)" >&2
  exit 1
fi

export WINEPREFIX=${WINEPREFIX:-$cache/wine}
export WINEDEBUG=${WINEDEBUG:--all}
export WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-mscoree,mshtml=}
export WINEARCH=win64
# Windows' form of the deps' bin folder (wine maps / to drive Z:).
deps_bin=$(cd "$deps/bin" 2>/dev/null && pwd) || {
  echo "windows-run: no $deps/bin; run scripts/windows-deps.sh first" >&2
  exit 1
}
WINEPATH="Z:$(printf '%s' "$deps_bin" | tr / '\\')${WINEPATH:+;$WINEPATH}"
export WINEPATH
if [ ! -f "$WINEPREFIX/system.reg" ]; then
  mkdir -p "$WINEPREFIX"
  echo "windows-run: making the wine prefix $WINEPREFIX (once; takes a while)" >&2
fi
case $1 in
  --server-pids)
    # The wine servers of this prefix (other prefixes' are left out).
    for pid in $(pgrep -x wineserver64; pgrep -x wineserver); do
      tr '\0' '\n' <"/proc/$pid/environ" 2>/dev/null | grep -qxF "WINEPREFIX=$WINEPREFIX" &&
        echo "$pid"
    done
    exit 0
    ;;
  --server-start | --server-stop)
    server=/usr/lib/wine/wineserver64
    [ -x "$server" ] || server=wineserver
    if [ "$1" = --server-start ]; then
      # The server first, to stay until told to go (it goes into the
      # background itself); then the prefix is booted through it if new.
      "$server" -p || exit 1
      "$wine" wineboot >/dev/null 2>&1 || true
      exit 0
    fi
    exec "$server" -k
    ;;
esac
exec "$wine" "$@"
