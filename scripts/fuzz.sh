#!/bin/sh
# Builds every fuzz target with clang's libFuzzer and runs each for a bounded
# time (default 60 s each; first argument overrides). Crashes, leaks, hangs
# over 5 s and allocations over 512 MB are failures; the script exits non-zero
# on the first one and leaves the reproducer in build-fuzz/artifacts/.
set -eu
cd "$(dirname "$0")/.."
SECONDS_EACH=${1:-60}
BUILD_DIR=build-fuzz

CC=clang CXX=clang++ cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DNIVAR_FUZZ=ON >/dev/null
targets=""
for src in fuzz/*_fuzz.cc; do targets="$targets $(basename "$src" .cc)"; done
# shellcheck disable=SC2086
cmake --build "$BUILD_DIR" --target $targets

rm -rf "$BUILD_DIR/artifacts"
mkdir -p "$BUILD_DIR/artifacts"
for src in fuzz/*_fuzz.cc; do
  name=$(basename "$src" .cc)
  corpus="$BUILD_DIR/corpus/$name"
  mkdir -p "$corpus"
  seeds=""
  [ -d "fuzz/corpus/$name" ] && seeds="fuzz/corpus/$name"
  echo "== $name for ${SECONDS_EACH}s"
  # shellcheck disable=SC2086
  "$BUILD_DIR/fuzz/$name" -max_total_time="$SECONDS_EACH" -timeout=5 -rss_limit_mb=512 \
    -malloc_limit_mb=512 -print_final_stats=1 -artifact_prefix="$BUILD_DIR/artifacts/" \
    "$corpus" $seeds 2>&1 | grep -a -E '^(#[0-9]+ +DONE|==[0-9]+==ERROR|SUMMARY|stat::number_of_executed_units|Done )' || true
  # libFuzzer exits non-zero on a finding; the pipe hides it, so check artifacts.
  if ls "$BUILD_DIR/artifacts/" | grep -q .; then
    echo "fuzzing found a problem: see $BUILD_DIR/artifacts/" >&2
    exit 1
  fi
done
echo "fuzzing: no findings"
