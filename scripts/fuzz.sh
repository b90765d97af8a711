#!/bin/sh
# Builds every fuzz target with clang's libFuzzer and runs each for a bounded
# time (default 60 s each; first argument overrides), as many at once as the
# machine has cores. Crashes, leaks, hangs over 5 s and allocations over
# 512 MB are failures, and so is a fuzzer that does not build, does not
# start or ends without finishing its run. Every
# target runs; the last line is "fuzzing: N passed, N failed" and the script
# exits non-zero if any failed. Reproducers go to $BUILD_DIR-fuzz/artifacts/
# (BUILD_DIR defaults to build).
set -eu
cd "$(dirname "$0")/.."
SECONDS_EACH=${1:-60}
FUZZ_DIR=${BUILD_DIR:-build}-fuzz

targets=""
for src in fuzz/*_fuzz.cc; do
  [ -e "$src" ] && targets="$targets $(basename "$src" .cc)"
done
if [ -z "$targets" ]; then
  echo "fuzz: no fuzz targets in fuzz/" >&2
  echo "fuzzing: 0 passed, 1 failed"
  exit 1
fi
count=$(echo "$targets" | wc -w)

. scripts/compiler-cache.sh
echo "fuzz: configuring $FUZZ_DIR (clang, libFuzzer${CCACHE_BASEDIR:+, through ccache})"
# shellcheck disable=SC2086
# Line tables are all a crash report needs; they build much faster than full
# debugging information.
if ! CC=clang CXX=clang++ cmake -S . -B "$FUZZ_DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O1 -gline-tables-only -DNDEBUG" \
    -DNIVAR_FUZZ=ON -DNIVAR_WERROR=ON $CACHE_ARGS >/dev/null ||
  ! cmake --build "$FUZZ_DIR" --target $targets; then
  echo "fuzz: the fuzz targets did not build" >&2
  echo "fuzzing: 0 passed, $count failed"
  exit 1
fi

rm -rf "$FUZZ_DIR/artifacts"
mkdir -p "$FUZZ_DIR/artifacts"
# run_one NAME: one fuzzer's bounded run; its verdict goes to NAME.status.
run_one() {
  name=$1
  corpus="$FUZZ_DIR/corpus/$name"
  log="$FUZZ_DIR/$name.log"
  mkdir -p "$corpus"
  seeds=""
  [ -d "fuzz/corpus/$name" ] && seeds="fuzz/corpus/$name"
  status=0
  # shellcheck disable=SC2086
  "$FUZZ_DIR/fuzz/$name" -max_total_time="$SECONDS_EACH" -timeout=5 -rss_limit_mb=512 \
    -malloc_limit_mb=512 -print_final_stats=1 -artifact_prefix="$FUZZ_DIR/artifacts/$name-" \
    "$corpus" $seeds >"$log" 2>&1 || status=$?
  echo "$status" >"$FUZZ_DIR/$name.status"
}

# Each fuzzer runs on one core: as many run at once as there are cores.
jobs=$(nproc 2>/dev/null || echo 1)
running=0
for name in $targets; do
  echo "fuzz: $name for ${SECONDS_EACH}s"
  rm -f "$FUZZ_DIR/$name.status"
  run_one "$name" &
  running=$((running + 1))
  if [ "$running" -ge "$jobs" ]; then
    wait
    running=0
  fi
done
wait

passed=0
failed=0
for name in $targets; do
  log="$FUZZ_DIR/$name.log"
  status=$(cat "$FUZZ_DIR/$name.status" 2>/dev/null || echo "none")
  echo "fuzz: $name:"
  grep -a -E '^(#[0-9]+ +DONE|==[0-9]+==ERROR|SUMMARY|stat::number_of_executed_units|Done )' "$log" || true
  # A finished run ends with "Done N runs in S second(s)"; a fuzzer that could
  # not start (missing, not executable, refused its flags) never prints it.
  if [ "$status" = 0 ] && grep -a -q -E '^Done [0-9]+ runs' "$log" &&
    [ -z "$(find "$FUZZ_DIR/artifacts" -name "$name-*")" ]; then
    passed=$((passed + 1))
    echo "fuzz: $name passed"
  else
    failed=$((failed + 1))
    echo "fuzz: $name FAILED (exit status $status): see $log and $FUZZ_DIR/artifacts/" >&2
    tail -n 20 "$log" >&2
  fi
done
echo "fuzzing: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
