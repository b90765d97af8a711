#!/bin/sh
# The commissioning report in a real browser: Debian's headless chromium
# prints the small example's report (with hostile and non-ASCII names) to PDF
# and draws it to a PNG, once each. The PDF must hold the plant's name, a
# controller's name, the hostile name as typed and the wizard's version, on
# A4 pages.
#   browser_test.sh REPORT_SAMPLE OUT_DIR VERSION
# Exits 77 (skipped) when chromium or poppler-utils is missing; scripts/test.sh
# installs both.
set -eu
SAMPLE=$1
OUT=$2
VERSION=$3

BROWSER=$(command -v chromium || command -v chromium-browser || true)
if [ -z "$BROWSER" ]; then
  echo "SKIP: chromium is not installed (scripts/test.sh installs it)"
  exit 77
fi
if ! command -v pdftotext >/dev/null 2>&1 || ! command -v pdfinfo >/dev/null 2>&1; then
  echo "SKIP: pdftotext and pdfinfo are not installed (poppler-utils; scripts/test.sh installs it)"
  exit 77
fi

rm -rf "$OUT"
mkdir -p "$OUT"
PROFILE=$(mktemp -d)
trap 'rm -rf "$PROFILE"' EXIT

"$SAMPLE" --hostile "$OUT"

# A fresh profile, and nothing that would reach the network or wait for a
# desktop; a generous limit so that a stuck browser fails the test instead
# of hanging it.
browser() {
  timeout 120 "$BROWSER" --headless --no-sandbox --disable-gpu --disable-dev-shm-usage \
    --no-first-run --disable-background-networking --disable-component-update --disable-sync \
    --hide-scrollbars --user-data-dir="$PROFILE" "$@" "file://$OUT/report.html" \
    >>"$OUT/browser.log" 2>&1
}

failed=0
fail() {
  echo "FAIL: $*"
  failed=1
}

browser --no-pdf-header-footer --print-to-pdf="$OUT/report.pdf" || fail "chromium could not print (see $OUT/browser.log)"
browser --screenshot="$OUT/report.png" --window-size=1000,1400 || fail "chromium could not draw (see $OUT/browser.log)"

if [ -s "$OUT/report.pdf" ]; then
  pdftotext -enc UTF-8 -layout "$OUT/report.pdf" "$OUT/report.txt"
  for text in "Café Central" "Cold room" "Chiller (TCP)" '<script>alert(1)</script>' \
      "Bar & Grill 'Ost'" '"quoted".xlsx' "version $VERSION" "Commissioning report"; do
    grep -qF -- "$text" "$OUT/report.txt" || fail "the PDF does not show: $text"
  done
  pdfinfo "$OUT/report.pdf" >"$OUT/report.info"
  pages=$(sed -n 's/^Pages: *//p' "$OUT/report.info")
  # A signed record: every page names the site and is numbered; the last
  # holds the lines to sign.
  for n in $(seq 1 "${pages:-1}"); do
    pdftotext -enc UTF-8 -layout -f "$n" -l "$n" "$OUT/report.pdf" "$OUT/page.txt"
    grep -qF "Café Central · serial code NV-GW-000123" "$OUT/page.txt" ||
      fail "page $n does not name the plant and its serial code"
    grep -qF "Page $n of ${pages:-1}" "$OUT/page.txt" || fail "page $n is not numbered"
  done
  for text in "Acceptance" "Signature" "Company" "DEVICE ID"; do
    grep -qF -- "$text" "$OUT/report.txt" || fail "the PDF does not show: $text"
  done
  # Every page A4, 595.28 x 841.89 points, which chromium rounds to its own
  # pixel grid (594.96 x 841.92); US Letter would be 612 x 792.
  pdfinfo -f 1 -l "${pages:-1}" "$OUT/report.pdf" | grep -E '^Page +[0-9]+ size:' >"$OUT/report.sizes"
  not_a4=$(grep -cvE 'size: +59[456]\.[0-9]+ x 84[12]\.[0-9]+ pts' "$OUT/report.sizes" || true)
  if [ "${pages:-0}" -lt 1 ] || [ "$not_a4" -ne 0 ]; then
    fail "the PDF's pages are not A4: $(tr '\n' ';' <"$OUT/report.sizes")"
  fi
  echo "report.pdf: ${pages:-?} pages, $(head -n 1 "$OUT/report.sizes")"
else
  fail "no PDF"
fi

if [ "$(head -c 8 "$OUT/report.png" 2>/dev/null | od -An -tx1 | tr -d ' \n')" = "89504e470d0a1a0a" ]; then
  echo "report.png: $(wc -c <"$OUT/report.png") bytes"
else
  fail "no PNG"
fi

[ "$failed" -eq 0 ] && echo "report renders in chromium: PDF and PNG in $OUT"
exit "$failed"
