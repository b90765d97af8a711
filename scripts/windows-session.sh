#!/bin/sh
# Runs COMMAND with one wine server for all the Windows programs it starts,
# in a network namespace of the session's own with only a loopback:
#   scripts/windows-session.sh COMMAND [ARGS...]
# Wine's server makes its programs' sockets, so nothing they send can reach
# the machine's interfaces; and each program starts in a fraction of a
# second instead of booting wine again. Start it inside the X display the
# programs use (xvfb-run -a scripts/windows-session.sh ...): wine's desktop
# belongs to the display the server first saw. Needs root and iproute2.
# Exits with COMMAND's status, or 1 when the session cannot be made.
set -u
root=$(cd "$(dirname "$0")/.." && pwd)
ns=nivar-wine-$$
run="sh $root/scripts/windows-run.sh"

$run --server-stop >/dev/null 2>&1
cleanup() {
  $run --server-stop >/dev/null 2>&1
  ip netns del "$ns" 2>/dev/null
}
trap cleanup EXIT
trap 'exit 1' INT TERM HUP

if ! { ip netns add "$ns" && ip -n "$ns" link set lo up &&
  ip -n "$ns" route add 224.0.0.0/4 dev lo; }; then
  echo "windows-session: cannot make a network namespace for wine's server (needs root and iproute2)" >&2
  exit 1
fi
if ! ip netns exec "$ns" $run --server-start; then
  echo "windows-session: wine's server did not start" >&2
  exit 1
fi
"$@"
