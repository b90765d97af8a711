#!/bin/sh
# Sets up the machine (packages, build) and runs the whole test suite:
#   1. every test in the normal build, under a virtual display (Xvfb) for the
#      window tests;
#   2. the same tests built with AddressSanitizer and UndefinedBehaviorSanitizer;
#   3. a short bounded run of every fuzz target.
# Exits non-zero if anything fails.
set -eu
cd "$(dirname "$0")/.."

sh scripts/setup.sh

JOBS=${JOBS:-2}

echo "== tests"
xvfb-run -a -s "-screen 0 1024x768x24" \
  ctest --test-dir build --output-on-failure -j "$JOBS"

echo "== tests with AddressSanitizer and UndefinedBehaviorSanitizer"
cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DNIVAR_SANITIZE=ON -DNIVAR_BENCH=OFF >/dev/null
cmake --build build-asan
# Tcl/Tk keep their interpreter-wide allocations until exit by design; the
# suppressions keep leak reports to our own code.
ASAN_OPTIONS="detect_leaks=1:abort_on_error=1" \
LSAN_OPTIONS="suppressions=$(pwd)/scripts/lsan.supp:print_suppressions=0" \
UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1" \
  xvfb-run -a -s "-screen 0 1024x768x24" \
  ctest --test-dir build-asan --output-on-failure -j "$JOBS"

echo "== fuzzing (bounded)"
sh scripts/fuzz.sh "${FUZZ_SECONDS:-30}"

# Every test above passed (any failure stops the script): say how many ran.
count() { ctest --test-dir "$1" -N | sed -n 's/^Total Tests: //p'; }
echo "$(( $(count build) + $(count build-asan) )) passed, 0 failed"
