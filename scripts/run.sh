#!/bin/sh
# Sets up the machine (packages, build: see setup.sh) and runs the wizard
# against a simulated gateway (nivar-demo): the simulator serves a
# pseudo-terminal that the wizard finds as a gateway's USB port. Every request
# the gateway receives is printed. The wizard needs a display; without DISPLAY
# it runs under Xvfb, where nothing is visible (scripts/render-pages.sh shows
# the pages as PNGs). Close the window, press Ctrl-C or close the terminal to
# stop: the simulator stops and the demo's temporary files are removed.
# Arguments go to nivar-demo (a simulator state file).
set -eu
cd "$(dirname "$0")/.."
BUILD_DIR=${BUILD_DIR:-build}
export BUILD_DIR

# Only what the demo needs is built here; scripts/test.sh builds the rest.
sh scripts/setup.sh nivar-demo
demo="$BUILD_DIR/src/app/nivar-demo"
if [ -n "${DISPLAY:-}" ]; then
  echo "run: starting the wizard against the simulated gateway (close the window or Ctrl-C to stop)"
  exec "$demo" "$@"
fi
echo "run: no DISPLAY: starting the wizard under Xvfb, where it is invisible (Ctrl-C to stop)." >&2
echo "run: run from a desktop session to see it." >&2
exec xvfb-run -a -s "-screen 0 1024x768x24" "$demo" "$@"
