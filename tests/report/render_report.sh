#!/bin/sh
# Draws the small example plant's commissioning report, as headless chromium
# shows it, into a PNG: docs/report.png, from scripts/render-pages.sh.
#   render_report.sh BUILD_DIR OUT.png
# The build folder must be configured; the sample writer is built here.
set -eu
BUILD_DIR=$1
OUT=$2
# The whole report of the small example at 1000 pixels wide, with the page's
# margin under its last line.
SIZE=1000,2336

BROWSER=$(command -v chromium || command -v chromium-browser || true)
if [ -z "$BROWSER" ]; then
  echo "render: chromium draws the report; install it (apt-get install chromium)" >&2
  exit 1
fi
cmake --build "$BUILD_DIR" --target report_sample >/dev/null
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
"$BUILD_DIR/tests/report/report_sample" "$WORK"
timeout 120 "$BROWSER" --headless --no-sandbox --disable-gpu --disable-dev-shm-usage \
  --no-first-run --disable-background-networking --disable-component-update --disable-sync \
  --hide-scrollbars --user-data-dir="$WORK/profile" --window-size="$SIZE" \
  --screenshot="$WORK/report.png" "file://$WORK/report.html" >"$WORK/browser.log" 2>&1 ||
  { cat "$WORK/browser.log" >&2; exit 1; }
mkdir -p "$(dirname "$OUT")"
cp "$WORK/report.png" "$OUT"
echo "render: $OUT"
