#!/bin/sh
# Sets up the machine (packages, main build: see setup.sh) and runs the whole
# test suite:
#   1. the format check: every C++ source as .clang-format (clang-format 14)
#      writes it; and the layer check: no include cycle between folders and
#      no include of a library the file's target does not link
#      (scripts/check-layers.sh);
#   2. every test of the main (Release) build, under a virtual display (Xvfb)
#      for the window tests; the report's browser test needs chromium and
#      poppler-utils, the package test lintian and appstream, installed first
#      when missing;
#   3. the demo, ended by SIGINT, SIGTERM and SIGHUP, ends cleanly;
#   4. the same tests built with AddressSanitizer and UndefinedBehaviorSanitizer
#      (leaks included) in $BUILD_DIR-asan, all but the package test;
#   5. the link, window-binding and application tests built with
#      ThreadSanitizer in $BUILD_DIR-tsan;
#   6. a short bounded run of every fuzz target (FUZZ_SECONDS each, default 20);
#   7. the Windows build (scripts/build-windows.sh, in $BUILD_DIR-windows or
#      WINDOWS_BUILD_DIR), its installer and zip, and its tests under wine;
#      then nivarctl, the serial path and the wizard end to end against the
#      Linux simulator (across a link between network namespaces of their
#      own, and on a COM port wine maps to its pty; tests/windows/*_e2e.sh).
# Every part runs even when an earlier one fails. The last line counts the
# tests that ran: "N passed, N failed" (a part that cannot build or run counts
# as one failure); the exit status is non-zero if anything failed.
# Environment: BUILD_DIR (default build), JOBS (parallel tests, default 2),
# FUZZ_SECONDS.
set -eu
cd "$(dirname "$0")/.."
ROOT=$(pwd)
BUILD_DIR=${BUILD_DIR:-build}
export BUILD_DIR
JOBS=${JOBS:-2}
LOGS="$BUILD_DIR/test-logs"

passed=0
failed=0
started=$(date +%s)
stage_start=$started

stage() {
  stage_start=$(date +%s)
  echo "== test: $*"
}

# record PASSED FAILED WHAT: adds a part's counts to the totals.
record() {
  passed=$((passed + $1))
  failed=$((failed + $2))
  echo "== test: $3: $1 passed, $2 failed ($(($(date +%s) - stage_start)) s)"
}

xvfb() { xvfb-run -a -s "-screen 0 1024x768x24" "$@"; }

# Options that leave tests out of a part (ctest's -LE LABEL); empty: none.
CTEST_EXCLUDE=""
# A command ctest runs under, inside the display (empty: none).
CTEST_WRAP=""

# ctest_part WHAT LOG TEST_DIR...: runs ctest in each folder, keeps the output
# in LOG and records the tests that ran from ctest's own summary lines
# ("P% tests passed, F tests failed out of T"), less those it skipped.
ctest_part() {
  what=$1
  log=$2
  shift 2
  : >"$log"
  for dir in "$@"; do
    # shellcheck disable=SC2086
    xvfb $CTEST_WRAP ctest --test-dir "$dir" --output-on-failure -j "$JOBS" $CTEST_EXCLUDE 2>&1 |
      tee -a "$log" || true
  done
  runs=$(grep -c -E '^[0-9]+% tests passed, [0-9]+ tests? failed out of [0-9]+' "$log" || true)
  total=$(sed -n -E 's/^[0-9]+% tests passed, [0-9]+ tests? failed out of ([0-9]+).*/\1/p' "$log" |
    awk '{ s += $1 } END { print s + 0 }')
  bad=$(sed -n -E 's/^[0-9]+% tests passed, ([0-9]+) tests? failed out of [0-9]+.*/\1/p' "$log" |
    awk '{ s += $1 } END { print s + 0 }')
  skipped=$(grep -c -E '^[[:space:]]+[0-9]+ - .*\((Skipped|Disabled)\)$' "$log" || true)
  missing=$(($# - runs))
  if [ "$total" -eq 0 ]; then
    echo "test: $what: no tests ran" >&2
    missing=1
  fi
  [ "$skipped" -eq 0 ] || echo "test: $what: $skipped tests skipped (not counted)"
  record $((total - bad - skipped)) $((bad + missing)) "$what"
}

# script_part WHAT LOG PREFIX COMMAND...: runs a test script whose last line
# is "PREFIX: P passed, F failed" and records those counts.
script_part() {
  what=$1
  log=$2
  prefix=$3
  shift 3
  "$@" 2>&1 | tee "$log" || true
  counts=$(sed -n -E "s/^$prefix: ([0-9]+) passed, ([0-9]+) failed\$/\1 \2/p" "$log")
  if [ -n "$counts" ]; then
    # shellcheck disable=SC2086
    record $counts "$what"
  else
    record 0 1 "$what"
  fi
}

mkdir -p "$LOGS"

stage "set-up and main build"
if sh scripts/setup.sh; then main_built=1; else main_built=0; fi
[ "$main_built" -eq 1 ] || record 0 1 "main build"

stage "format check (clang-format 14, .clang-format)"
if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  git ls-files -z -- '*.cc' '*.h' >"$LOGS/format-files"
else
  find src sim tests bench fuzz tools \( -name '*.cc' -o -name '*.h' \) -print0 >"$LOGS/format-files"
fi
echo "test: checking $(tr -cd '\0' <"$LOGS/format-files" | wc -c) files"
if xargs -0 clang-format-14 --dry-run -Werror <"$LOGS/format-files" >"$LOGS/format.log" 2>&1; then
  record 1 0 "format check"
else
  echo "test: not formatted as .clang-format says (clang-format-14 -i FILE fixes it):" >&2
  sed -n -E 's/^([^ :]+):[0-9]+:[0-9]+: error: .*/  \1/p' "$LOGS/format.log" | sort -u >&2
  record 0 1 "format check"
fi

stage "layer check (scripts/check-layers.sh)"
if sh scripts/check-layers.sh >"$LOGS/layers.log" 2>&1; then
  tail -n 1 "$LOGS/layers.log"
  record 1 0 "layer check"
else
  echo "test: the includes do not follow the CMake targets' links:" >&2
  cat "$LOGS/layers.log" >&2
  record 0 1 "layer check"
fi

# The report's browser test prints through Debian's headless chromium and
# reads the PDF with poppler-utils; the package test checks the .deb with
# lintian and its AppStream metadata with appstreamcli (package appstream).
# The wizard needs none of them, so they are installed here, for the tests
# only, and not by setup.sh, which run.sh shares.
TEST_PACKAGES="chromium poppler-utils lintian appstream"
test_missing=""
for p in $TEST_PACKAGES; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" ||
    test_missing="$test_missing $p"
done
if [ -n "$test_missing" ]; then
  stage "packages for the browser and package tests"
  as_root=""
  [ "$(id -u)" -eq 0 ] || as_root=sudo
  echo "test: installing${test_missing} (the report's browser test prints with chromium and" \
    "poppler-utils, the package test checks the .deb with lintian and appstream)"
  # shellcheck disable=SC2086
  if { [ -z "$as_root" ] || command -v sudo >/dev/null 2>&1; } &&
    $as_root env DEBIAN_FRONTEND=noninteractive apt-get update &&
    $as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends \
      $test_missing; then
    echo "test: installed${test_missing}"
  else
    echo "test: could not install${test_missing}; the tests that use them will skip those checks" >&2
    record 0 1 "packages for the browser and package tests"
  fi
else
  echo "test: $TEST_PACKAGES are installed (the browser and package tests)"
fi

stage "tests"
if [ "$main_built" -eq 1 ]; then
  ctest_part "tests" "$LOGS/tests.log" "$BUILD_DIR"
fi

stage "the demo's clean end on SIGINT, SIGTERM and SIGHUP"
if [ "$main_built" -eq 1 ]; then
  script_part "demo signals" "$LOGS/demo-signals.log" "demo signals" \
    sh scripts/demo-signal-test.sh "$BUILD_DIR/src/app/nivar-demo"
fi

stage "tests with AddressSanitizer and UndefinedBehaviorSanitizer"
ASAN_DIR="$BUILD_DIR-asan"
. scripts/compiler-cache.sh
# Line tables (-g1) are all a sanitizer's report needs, and they build in a
# fraction of the time full debugging information takes.
# shellcheck disable=SC2086
if cmake -S . -B "$ASAN_DIR" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG=-g1 \
    -DNIVAR_SANITIZE=ON -DNIVAR_WERROR=ON -DNIVAR_BENCH=OFF $CACHE_ARGS >/dev/null &&
  cmake --build "$ASAN_DIR"; then
  # The package test checks the .deb of the main build; an instrumented
  # build would only package the same files again.
  # Nor is the report's browser test run again: the instrumented report
  # code is the same the report tests run, and chromium takes its time.
  CTEST_EXCLUDE="-LE package|browser"
  # Libraries under Tk keep some allocations for the life of the process;
  # lsan.supp names only libraries that never call into our code, so a leak
  # made in one of our Tcl callbacks is still reported.
  ASAN_OPTIONS="detect_leaks=1:abort_on_error=1" \
  LSAN_OPTIONS="suppressions=$ROOT/scripts/lsan.supp:print_suppressions=0" \
  UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1" \
    ctest_part "tests with ASan and UBSan" "$LOGS/asan.log" "$ASAN_DIR"
  CTEST_EXCLUDE=""
else
  record 0 1 "ASan build"
fi

stage "link, window and application tests with ThreadSanitizer"
TSAN_DIR="$BUILD_DIR-tsan"
# shellcheck disable=SC2086
if cmake -S . -B "$TSAN_DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O1 -g1 -DNDEBUG" -DNIVAR_TSAN=ON -DNIVAR_WERROR=ON \
    -DNIVAR_BENCH=OFF $CACHE_ARGS >/dev/null &&
  cmake --build "$TSAN_DIR" --target link_tests tk_tests app_tests network_wizard_tests \
    page_tests controller_page_tests network_pages_tests desk_to_site_tests; then
  TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:suppressions=$ROOT/scripts/tsan.supp" \
    ctest_part "tests with TSan" "$LOGS/tsan.log" \
    "$TSAN_DIR/tests/link" "$TSAN_DIR/tests/tk" "$TSAN_DIR/tests/pages" "$TSAN_DIR/tests/app"
else
  record 0 1 "TSan build"
fi

stage "fuzzing (bounded)"
script_part "fuzzing" "$LOGS/fuzz.log" "fuzzing" sh scripts/fuzz.sh "${FUZZ_SECONDS:-20}"

# Last, so that nothing here can hide a Linux result: the Windows build.
stage "Windows build (cross-compiled), its packages and its tests under wine"
WINDOWS_BUILD_DIR=${WINDOWS_BUILD_DIR:-$BUILD_DIR-windows}
export WINDOWS_BUILD_DIR
if sh scripts/build-windows.sh >"$LOGS/windows-build.log" 2>&1; then
  tail -n 1 "$LOGS/windows-build.log"
  # build-windows.sh ends with the installer and the zip.
  packages=$(ls "$WINDOWS_BUILD_DIR"/nivar-wizard-*-windows-x64-setup.exe \
    "$WINDOWS_BUILD_DIR"/nivar-wizard-*-windows-x64.zip 2>/dev/null | wc -l)
  sed -n 's/^-- Wrote //p' "$LOGS/windows-build.log"
  if [ "$packages" -eq 2 ]; then
    record 1 0 "Windows packages"
  else
    echo "test: the Windows installer or zip is missing in $WINDOWS_BUILD_DIR" >&2
    record 0 1 "Windows packages"
  fi
  # One wine server for the whole part, in a network namespace with only a
  # loopback (scripts/windows-session.sh), inside the part's one display.
  CTEST_WRAP="sh scripts/windows-session.sh"
  ctest_part "Windows tests under wine" "$LOGS/windows-tests.log" "$WINDOWS_BUILD_DIR"
  CTEST_WRAP=""
  # The Windows nivarctl across a veth link between namespaces of its own,
  # against the Linux simulator found by mDNS, beside the Linux nivarctl.
  if [ "$main_built" -eq 1 ]; then
    script_part "Windows end to end" "$LOGS/windows-e2e.log" "windows e2e" \
      sh tests/windows/ctl_backup_e2e.sh "$BUILD_DIR" "$WINDOWS_BUILD_DIR" "$BUILD_DIR/windows-e2e"
    # The Windows serial path on a COM port wine maps to the Linux
    # simulator's pty: the link's start-up, and the Windows nivarctl's backup
    # beside the Linux one's.
    script_part "Windows serial end to end" "$LOGS/windows-serial.log" "windows serial" \
      sh tests/windows/serial_e2e.sh "$BUILD_DIR" "$WINDOWS_BUILD_DIR" "$BUILD_DIR/windows-serial"
    # The Windows wizard walked from the mDNS browse through the write to
    # the restart, beside the Linux one; the requests both sent compared.
    script_part "Windows wizard end to end" "$LOGS/windows-wizard.log" "windows wizard" \
      sh tests/windows/wizard_e2e.sh "$BUILD_DIR" "$WINDOWS_BUILD_DIR" "$BUILD_DIR/windows-wizard"
  fi
else
  tail -n 30 "$LOGS/windows-build.log" >&2
  record 0 1 "Windows build"
fi

echo "== test: whole run $(($(date +%s) - started)) s; logs in $LOGS/"
echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
