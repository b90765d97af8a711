#!/bin/sh
# Draws every wizard page against the simulated gateway under Xvfb and writes
# the pictures to docs/pages/ (or the folder given as the first argument).
set -eu
cd "$(dirname "$0")/.."
sh scripts/setup.sh nivar-render-pages >/dev/null
OUT=${1:-docs/pages}
xvfb-run -a -s "-screen 0 1024x768x24" "${BUILD_DIR:-build}/src/app/nivar-render-pages" "$OUT"
sh tests/report/render_report.sh "${BUILD_DIR:-build}" "$(dirname "$OUT")/report.png"  # the report, beside the pages
