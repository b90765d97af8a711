#!/bin/sh
# Sets up the machine (packages, build) and starts the simulated gateway on a
# pseudo-terminal. It prints the terminal's path first; every request it
# receives is appended to nivar-sim.log. Ctrl-C stops it.
set -eu
cd "$(dirname "$0")/.."
sh scripts/setup.sh >/dev/null
exec build/sim/nivar-gateway-sim --state sim/examples/small.json --log nivar-sim.log "$@"
