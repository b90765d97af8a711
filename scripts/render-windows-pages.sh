#!/bin/sh
# Draws every wizard page of the Windows build under wine and Xvfb and writes
# the pictures to docs/windows/ (or the folder given as the first argument).
# Windows has no pseudo-terminal for the simulated gateway's USB line, so the
# wizard logs in to the gateway's WebSocket server on 127.0.0.1 at its typed
# address; the selection page's searches are a stand-in's, so nothing is sent
# on the PC's network. The picture of a port in use holds COM9, which this
# script points at a file of the prefix's own (wine's serial ports are its
# dosdevices links), so the wizard meets Windows' own refusal.
# Environment: WINDOWS_BUILD_DIR (default build-windows), WINEPREFIX (default:
# windows-run.sh's), LOGPIXELS: the display scaling as Windows' DPI (96 is
# 100 %, 120, 144, 192), set in the prefix before the run (the prefix keeps
# it); SCREEN: the virtual screen's size (default 1024x768). The pictures
# docs/windows/dpi-125.png, dpi-150.png and dpi-200.png are 1-plant.png of
# runs with LOGPIXELS=120 SCREEN=1280x960, 144 and 1536x1152, 192 and
# 2048x1536 (a screen of the same size in inches); dpi-100.png is the
# default run's.
set -eu
cd "$(dirname "$0")/.."
WINDOWS_BUILD_DIR=${WINDOWS_BUILD_DIR:-build-windows}
OUT=${1:-docs/windows}
sh scripts/build-windows.sh nivar-render-pages >/dev/null
prefix=${WINEPREFIX:-${NIVAR_WINDOWS_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/nivar-windows}/wine}
export WINEPREFIX=$prefix
server=/usr/lib/wine/wineserver64
[ -x "$server" ] || server=wineserver

# Boots the prefix when new; the picture's COM port is a file of its own.
sh scripts/windows-run.sh wineboot >/dev/null 2>&1 || true
"$server" -w
mkdir -p "$prefix/dosdevices"
: >"$prefix/render-com9"
ln -sfn "$prefix/render-com9" "$prefix/dosdevices/com9"

if [ -n "${LOGPIXELS:-}" ]; then
  # Read by wine's display driver when it starts: the server goes first.
  sh scripts/windows-run.sh reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD \
    /d "$LOGPIXELS" /f >/dev/null
  "$server" -k || true
  "$server" -w
fi

mkdir -p "$OUT"
xvfb-run -a -s "-screen 0 ${SCREEN:-1024x768}x24" \
  sh scripts/windows-run.sh "$WINDOWS_BUILD_DIR/src/app/nivar-render-pages.exe" "$OUT" COM9
