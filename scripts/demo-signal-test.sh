#!/bin/sh
# Stops nivar-demo with Ctrl-C's SIGINT, SIGTERM and a closed terminal's
# SIGHUP, each once its event loop runs, and checks that it ends cleanly: it
# ends within a bound by that signal after saying so, no process of its group
# is left (the simulator stopped with it) and its temporary folder is empty
# (the icon file removed). Runs under Xvfb when there is no DISPLAY.
# Usage: demo-signal-test.sh PATH/TO/nivar-demo. The last line is
# "demo signals: N passed, N failed"; the exit status is non-zero on a failure.
set -eu
demo=${1:?usage: demo-signal-test.sh PATH/TO/nivar-demo}
if [ -z "${DISPLAY:-}" ]; then
  exec xvfb-run -a -s "-screen 0 1024x768x24" sh "$0" "$@"
fi
START_BOUND=120  # seconds for the window to come up (a loaded CI machine)
STOP_BOUND=30    # seconds for the demo to end after the signal

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
passed=0
failed=0

for sig in INT TERM HUP; do
  case $sig in INT) num=2 ;; TERM) num=15 ;; HUP) num=1 ;; esac
  dir="$work/$sig"
  mkdir -p "$dir/tmp"
  # Its own process group, so that anything it leaves behind can be found.
  TMPDIR="$dir/tmp" setsid "$demo" >"$dir/out" 2>"$dir/err" &
  pid=$!
  problem=""

  # The plant page's status poll (command 30) shows the event loop running.
  waited=0
  until grep -q '"cmd":30' "$dir/out"; do
    if ! kill -0 "$pid" 2>/dev/null; then problem="it ended before its window was up"; break; fi
    if [ "$waited" -ge $((START_BOUND * 10)) ]; then problem="its window did not come up"; break; fi
    sleep 0.1
    waited=$((waited + 1))
  done

  if [ -z "$problem" ]; then
    kill -s "$sig" "$pid"
    (sleep "$STOP_BOUND" && kill -s KILL -- "-$pid" 2>/dev/null) &
    watchdog=$!
    status=0
    wait "$pid" || status=$?
    kill "$watchdog" 2>/dev/null || true
    if [ "$status" -ne $((128 + num)) ]; then
      problem="exit status $status, not $((128 + num))"
    elif ! grep -q "stopped by signal $num" "$dir/err"; then
      problem="it did not say it was stopped"
    fi
  else
    kill -s KILL -- "-$pid" 2>/dev/null || true
    wait "$pid" || true
  fi
  if kill -0 -- "-$pid" 2>/dev/null; then
    problem="${problem:+$problem; }processes of its group are left"
    kill -s KILL -- "-$pid" 2>/dev/null || true
  fi
  left=$(find "$dir/tmp" -mindepth 1 | tr '\n' ' ')
  [ -z "$left" ] || problem="${problem:+$problem; }temporary files left: $left"

  if [ -z "$problem" ]; then
    passed=$((passed + 1))
    echo "demo signals: SIG$sig ends the demo cleanly"
  else
    failed=$((failed + 1))
    echo "demo signals: SIG$sig FAILED: $problem" >&2
    tail -n 20 "$dir/err" >&2
  fi
done
echo "demo signals: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
