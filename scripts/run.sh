#!/bin/sh
# Sets up the machine (packages, build) and runs the wizard against a
# simulated gateway (nivar-demo): the simulator serves a pseudo-terminal that
# the wizard finds as a gateway's USB port. Every request the gateway receives
# is printed. The wizard needs a display; without DISPLAY it runs under Xvfb,
# where nothing is visible (scripts/render-pages.sh shows the pages as PNGs).
# Close the window (or Ctrl-C) to stop.
set -eu
cd "$(dirname "$0")/.."
sh scripts/setup.sh >/dev/null
if [ -n "${DISPLAY:-}" ]; then
  exec build/src/app/nivar-demo "$@"
fi
echo "No DISPLAY: running the wizard under Xvfb (invisible). Run from a desktop session to see it." >&2
exec xvfb-run -a -s "-screen 0 1024x768x24" build/src/app/nivar-demo "$@"
