#!/bin/sh
# The Windows nivarctl against a simulated gateway across a network, as an
# installer's laptop meets a gateway on the site's LAN: two network
# namespaces of the test's own joined by a veth link, the Linux simulator
# announcing itself by mDNS in one, and in the other first the Linux
# nivarctl, then the Windows one under wine, each finding the gateway by
# mDNS and backing it up. The two backup folders must hold the same files
# with the same contents, times aside. Needs root (ip netns).
#   ctl_backup_e2e.sh LINUX_BUILD_DIR WINDOWS_BUILD_DIR WORK_DIR
# Last line: "windows e2e: P passed, F failed".
set -u
linux=$(cd "$1" && pwd)
windows=$(cd "$2" && pwd)
work=$3
root=$(cd "$(dirname "$0")/../.." && pwd)
. "$root/tests/windows/compare_backups.sh"
passed=0
failed=0
check() {
  if [ "$1" -eq 0 ]; then
    passed=$((passed + 1))
    echo "windows e2e: ok: $2"
  else
    failed=$((failed + 1))
    echo "windows e2e: FAILED: $2"
  fi
}
finish() {
  echo "windows e2e: $passed passed, $failed failed"
  exit 0
}

if [ "$(id -u)" -ne 0 ] || ! command -v ip >/dev/null 2>&1; then
  echo "windows e2e: needs root and iproute2 for its network namespaces" >&2
  failed=1
  finish
fi

rm -rf "$work"
mkdir -p "$work"
tag=$$
gw=nivar-gw-$tag
pc=nivar-pc-$tag
sim_pid=""
cleanup() {
  [ -z "$sim_pid" ] || kill "$sim_pid" 2>/dev/null
  ip netns exec "$pc" sh "$root/scripts/windows-run.sh" --server-stop >/dev/null 2>&1
  ip netns del "$gw" 2>/dev/null
  ip netns del "$pc" 2>/dev/null
}
trap cleanup EXIT
trap 'exit 1' INT TERM HUP

ip netns add "$gw" && ip netns add "$pc" &&
  ip link add "nvg$tag" type veth peer name "nvp$tag" &&
  ip link set "nvg$tag" netns "$gw" && ip link set "nvp$tag" netns "$pc" &&
  ip -n "$gw" addr add 10.77.0.1/24 dev "nvg$tag" && ip -n "$pc" addr add 10.77.0.2/24 dev "nvp$tag" &&
  ip -n "$gw" link set lo up && ip -n "$pc" link set lo up &&
  ip -n "$gw" link set "nvg$tag" up && ip -n "$pc" link set "nvp$tag" up &&
  ip -n "$gw" route add 224.0.0.0/4 dev "nvg$tag" && ip -n "$pc" route add 224.0.0.0/4 dev "nvp$tag"
check $? "two namespaces joined by a veth link"
[ "$failed" -eq 0 ] || finish

: >"$work/sim.out"
ip netns exec "$gw" "$linux/sim/nivar-gateway-sim" --network --address 10.77.0.1 --port 8080 \
  >"$work/sim.out" 2>"$work/sim.err" &
sim_pid=$!
# The simulator prints its address and service name once it serves.
i=0
while [ "$(wc -l <"$work/sim.out")" -lt 2 ] && [ $i -lt 100 ] && kill -0 "$sim_pid" 2>/dev/null; do
  sleep 0.1
  i=$((i + 1))
done
[ "$(wc -l <"$work/sim.out")" -ge 2 ]
check $? "the simulated gateway serves on 10.77.0.1:8080 and announces itself"
[ "$failed" -eq 0 ] || finish

# The simulated gateway's plant login (a name outside ASCII), as an installer
# gives it in the environment; wine hands the environment over as UTF-8.
export NIVAR_PLANT_NAME="Café Central" NIVAR_PLANT_PASSWORD=nivar123 LC_ALL=C.UTF-8
ip netns exec "$pc" "$linux/tools/nivarctl" backup --all --expect 1 --wait 10 -o "$work/linux" \
  >"$work/linux.out" 2>&1
check $? "the Linux nivarctl finds the gateway by mDNS and backs it up"

# Wine's server makes the sockets of its programs, so it must run in the
# namespace too: a server of the prefix already running elsewhere is
# stopped first, and the Windows program runs only once the one serving the
# prefix is the namespace's own.
sh "$root/scripts/windows-run.sh" --server-stop >/dev/null 2>&1
i=0
while [ -n "$(sh "$root/scripts/windows-run.sh" --server-pids)" ]; do
  [ $i -lt 100 ] || break
  sleep 0.1
  i=$((i + 1))
done
ip netns exec "$pc" sh "$root/scripts/windows-run.sh" --server-start >/dev/null 2>&1 &
in_namespace=1
i=0
while [ $i -lt 300 ]; do
  server=$(sh "$root/scripts/windows-run.sh" --server-pids)
  if [ -n "$server" ]; then
    [ "$(ip netns identify "$(echo "$server" | head -n 1)")" = "$pc" ] && in_namespace=0
    break
  fi
  sleep 0.1
  i=$((i + 1))
done
check $in_namespace "wine's server runs in the laptop's namespace"
[ "$in_namespace" -eq 0 ] || finish
ip netns exec "$pc" sh "$root/scripts/windows-run.sh" "$windows/tools/nivarctl.exe" backup --all \
  --expect 1 --wait 10 -o "$work/windows" >"$work/windows.out" 2>&1
check $? "the Windows nivarctl finds the gateway by mDNS and backs it up"
sed 's/^/  /' "$work/windows.out"

# One folder each; the same files, the same bytes but for times.
compare_backups "$work/linux" "$work/windows" "$work"
finish
