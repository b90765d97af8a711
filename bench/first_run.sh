#!/bin/sh
# Times a first `sh scripts/run.sh` on a machine that has the packages but no
# build: from the command until the wizard's window is on the screen (mapped
# and viewable), which takes the whole build of the demo. The current commit
# is cloned into a temporary folder, so this checkout and its build folders
# are neither used nor touched; the demo is stopped and the clone removed
# afterwards. Without DISPLAY it runs under its own Xvfb.
# Usage: sh bench/first_run.sh        (prints "first run: N s until the window")
set -eu
ROOT=$(cd "$(dirname "$0")/.." && pwd)
TITLE="NIVAR V1091R03"

if [ -z "${DISPLAY:-}" ]; then
  exec xvfb-run -a -s "-screen 0 1024x768x24" sh "$0" "$@"
fi

WORK=$(mktemp -d)
demo=""
cleanup() {
  [ -z "$demo" ] || kill -TERM "$demo" 2>/dev/null || true
  [ -z "$demo" ] || wait "$demo" 2>/dev/null || true
  rm -rf "$WORK"
}
trap cleanup EXIT
trap 'exit 1' INT TERM HUP

git clone -q "$ROOT" "$WORK/checkout"
echo "first run: cloned $(git -C "$ROOT" rev-parse --short HEAD) into $WORK/checkout"

viewable() { xwininfo -name "$TITLE" 2>/dev/null | grep -q "IsViewable"; }

start=$(date +%s.%N)
# A first run on a new machine has no compiler cache to draw on.
(cd "$WORK/checkout" && CCACHE_DISABLE=1 exec sh scripts/run.sh) >"$WORK/run.log" 2>&1 &
demo=$!
until viewable; do
  if ! kill -0 "$demo" 2>/dev/null; then
    echo "first run: scripts/run.sh ended before the window came up; its output:" >&2
    cat "$WORK/run.log" >&2
    exit 1
  fi
  sleep 0.2
done
end=$(date +%s.%N)
grep -E '^setup: (checking|all installed|installing)' "$WORK/run.log" || true
echo "first run: $(awk -v a="$start" -v b="$end" 'BEGIN { printf "%.1f", b - a }') s until the window"
