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
e2e_name="windows e2e"
. "$root/tests/windows/e2e_common.sh"
. "$root/tests/windows/compare_backups.sh"

rm -rf "$work"
mkdir -p "$work"
e2e_site_link

start_sim gateway
check $? "the simulated gateway serves on 10.77.0.1:8080 and announces itself"
[ "$failed" -eq 0 ] || finish

# The simulated gateway's plant login (a name outside ASCII), as an installer
# gives it in the environment; wine hands the environment over as UTF-8.
export NIVAR_PLANT_NAME="Café Central" NIVAR_PLANT_PASSWORD=nivar123 LC_ALL=C.UTF-8
ip netns exec "$pc" "$linux/tools/nivarctl" backup --all --expect 1 --wait 10 -o "$work/linux" \
  >"$work/linux.out" 2>&1
check $? "the Linux nivarctl finds the gateway by mDNS and backs it up"

# The Windows program browses: wine's server first goes into the laptop's
# namespace.
wine_server_in_laptop
ip netns exec "$pc" sh "$root/scripts/windows-run.sh" "$windows/tools/nivarctl.exe" backup --all \
  --expect 1 --wait 10 -o "$work/windows" >"$work/windows.out" 2>&1
check $? "the Windows nivarctl finds the gateway by mDNS and backs it up"
sed 's/^/  /' "$work/windows.out"

# One folder each; the same files, the same bytes but for times.
compare_backups "$work/linux" "$work/windows" "$work"
finish
