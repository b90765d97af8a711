#!/bin/sh
# Stops nivar-demo with Ctrl-C's SIGINT, SIGTERM and a closed terminal's
# SIGHUP, each once its event loop runs, and checks that it ends cleanly: it
# ends within a bound by that signal after saying so, no process of its group
# is left (the simulator stopped with it) and its temporary folder is empty
# (the icon file removed). Then the same with the gateway unplugged at its
# first request, each signal sent while the wizard's start-up "Fatal Error 1"
# box is up (a modal box that waits in a nested event loop). Runs on an Xvfb
# of its own, so that the box it waits for is the demo's.
# Usage: demo-signal-test.sh PATH/TO/nivar-demo. The last line is
# "demo signals: N passed, N failed"; the exit status is non-zero on a failure.
set -eu
demo=${1:?usage: demo-signal-test.sh PATH/TO/nivar-demo}
if [ -z "${NIVAR_DEMO_SIGNAL_XVFB:-}" ]; then
  NIVAR_DEMO_SIGNAL_XVFB=1 exec xvfb-run -a -s "-screen 0 1024x768x24" sh "$0" "$@"
fi
START_BOUND=120  # seconds for the window to come up (a loaded CI machine)
STOP_BOUND=30    # seconds for the demo to end after the signal

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
passed=0
failed=0

# The start-up box is on screen: a toplevel "Error" of Tk's message box.
box_up() {
  xwininfo -root -tree 2>/dev/null | grep -q '"Error": ("__tk__messagebox"'
}
window_up() { grep -q '"cmd":30' "$dir/out"; }

# run_case SIG READY WHAT [DEMO ARGS]: starts the demo, waits until READY
# holds (the event loop runs), sends SIG and checks the clean end.
run_case() {
  sig=$1 ready=$2 what=$3
  shift 3
  case $sig in INT) num=2 ;; TERM) num=15 ;; HUP) num=1 ;; esac
  dir="$work/$sig$(printf '%s' "$*" | tr -d ' -')"
  mkdir -p "$dir/tmp"
  # Its own process group, so that anything it leaves behind can be found.
  TMPDIR="$dir/tmp" setsid "$demo" "$@" >"$dir/out" 2>"$dir/err" &
  pid=$!
  problem=""

  waited=0
  until $ready; do
    if ! kill -0 "$pid" 2>/dev/null; then problem="it ended before $what"; break; fi
    if [ "$waited" -ge $((START_BOUND * 10)) ]; then problem="$what did not come"; break; fi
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
    echo "demo signals: SIG$sig ${*:+($*) }ends the demo cleanly"
  else
    failed=$((failed + 1))
    echo "demo signals: SIG$sig ${*:+($*) }FAILED: $problem" >&2
    tail -n 20 "$dir/err" >&2
  fi
}

for sig in INT TERM HUP; do
  # The plant page's status poll (command 30) shows the event loop running.
  run_case "$sig" window_up "its window"
done
for sig in INT TERM HUP; do
  run_case "$sig" box_up "its start-up box" --unplugged
done
echo "demo signals: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
