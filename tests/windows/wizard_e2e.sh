#!/bin/sh
# The Windows wizard end to end, as an installer's laptop meets a gateway on
# the site's LAN: two network namespaces of the test's own joined by a veth
# link, a fresh Linux simulator announcing itself by mDNS in one for each
# walk, and in the other first the Linux nivar-wizard-walk, then the Windows
# one under wine. Each finds the gateway by mDNS, logs in, shows every page
# and configures the gateway through to its restart. The two simulators'
# request logs must then hold the same requests, byte for byte, but for what
# legitimately differs (see "What is masked" below). Runs itself under
# xvfb-run when there is no display. Needs root (ip netns).
#   wizard_e2e.sh LINUX_BUILD_DIR WINDOWS_BUILD_DIR WORK_DIR [PICTURES_DIR]
# The Windows walk's page pictures go to WORK_DIR/pictures, and are copied to
# PICTURES_DIR when given (docs/windows holds them).
# Last line: "windows wizard: P passed, F failed".
set -u
if [ -z "${DISPLAY:-}" ] && [ -z "${NIVAR_WIZARD_E2E_XVFB:-}" ] && command -v xvfb-run >/dev/null 2>&1; then
  NIVAR_WIZARD_E2E_XVFB=1 exec xvfb-run -a -s "-screen 0 1024x768x24" sh "$0" "$@"
fi
linux=$(cd "$1" && pwd)
windows=$(cd "$2" && pwd)
work=$3
pictures_to=${4:-}
root=$(cd "$(dirname "$0")/../.." && pwd)
e2e_name="windows wizard"
. "$root/tests/windows/e2e_common.sh"

if [ -z "${DISPLAY:-}" ]; then
  echo "windows wizard: needs a display (xvfb-run is not installed)" >&2
  failed=1
  finish
fi

rm -rf "$work"
mkdir -p "$work/pictures"
e2e_site_link

# The simulated gateway's plant login (a name outside ASCII), as an installer
# gives it in the environment; wine hands the environment over as UTF-8.
export NIVAR_PLANT_NAME="Café Central" NIVAR_PLANT_PASSWORD=nivar123 LC_ALL=C.UTF-8

start_sim linux --log "$work/linux.log"
check $? "a simulated gateway serves on 10.77.0.1:8080 for the Linux walk"
[ "$failed" -eq 0 ] || finish
t0=$(date +%s)
ip netns exec "$pc" "$linux/tests/windows/nivar-wizard-walk" --data "$work/linux-data" \
  >"$work/linux.out" 2>&1
check $? "the Linux wizard walks through to the gateway's restart ($(($(date +%s) - t0)) s)"
sed 's/^/  /' "$work/linux.out"
stop_sim

# The Windows walk browses: wine's server first goes into the laptop's
# namespace.
wine_server_in_laptop

start_sim windows --log "$work/windows.log"
check $? "a fresh simulated gateway serves on 10.77.0.1:8080 for the Windows walk"
[ "$failed" -eq 0 ] || finish
t0=$(date +%s)
ip netns exec "$pc" sh "$root/scripts/windows-run.sh" "$windows/tests/windows/nivar-wizard-walk.exe" \
  --data "$work/windows-data" --pictures "$work/pictures" >"$work/windows.out" 2>&1
check $? "the Windows wizard walks through to the gateway's restart ($(($(date +%s) - t0)) s)"
sed 's/^/  /' "$work/windows.out"
stop_sim

# Every page's picture, from the Windows walk.
missing=""
for page in select login plant clock controllers ip modbus apply preview readback; do
  [ -s "$work/pictures/walk-$page.png" ] || missing="$missing $page"
done
[ -z "$missing" ]
check $? "the Windows walk pictured every page${missing:+ (missing:$missing)}"
if [ -n "$pictures_to" ] && [ -z "$missing" ]; then
  mkdir -p "$pictures_to" && cp "$work/pictures"/walk-*.png "$pictures_to"/
fi

# What is masked, and why:
# - the time the clock page sends (command 14's "rtc_value" and
#   "rtc_weekday"): the PC's clock at the moment of the write, which differs
#   between the two walks by the seconds between them (its zone and summer
#   time come from the gateway and are compared);
# - the repeats of the pages' read polls (the bare commands 10, 11 and 30
#   that the plant and controllers pages send again on their timers while
#   shown): how many ticks a page sees depends on how long it stayed up, and
#   a walk under wine is slower. A run of the same poll, one after another,
#   counts as one; each page's first poll, which it sends as it is shown,
#   stays in its place.
# Nothing else: the logins (the password masked by the simulator's log), the
# snapshot's reads, the reads the apply page makes before its preview, the
# backup's, and from the write's first command 12 on, every request of the
# write, its read-back and the restart, line for line.
times='s/"rtc_value": "[^"]*"/"rtc_value": "TIME"/g;s/"rtc_weekday": [0-9]+/"rtc_weekday": DAY/g'
for run in linux windows; do
  sed -E "$times" "$work/$run.log" |
    awk '/^\{"cmd": ?(10|11|30)\}$/ && $0 == last { repeats++; next }
         { print; last = $0 }
         END { print repeats + 0 > "/dev/stderr" }' >"$work/$run.masked" 2>"$work/$run.repeats"
  # The write begins at its first command 12.
  first=$(grep -n -m 1 -E '^\{"cmd": ?12,' "$work/$run.masked" | cut -d : -f 1)
  first=${first:-$(($(wc -l <"$work/$run.masked") + 1))}
  head -n $((first - 1)) "$work/$run.masked" >"$work/$run.before"
  tail -n +"$first" "$work/$run.masked" >"$work/$run.write"
  echo "  $run: $(wc -l <"$work/$run.log") requests, $(cat "$work/$run.repeats") of them repeated" \
    "polls, $(wc -l <"$work/$run.write") from the write on"
done
# compare WHAT FILE: the two walks' FILE are the same.
compare() {
  if cmp -s "$work/linux.$2" "$work/windows.$2"; then
    check 0 "$1"
  else
    diff "$work/linux.$2" "$work/windows.$2" | head -n 8 | cut -c 1-300 | sed 's/^/    /'
    check 1 "$1"
  fi
}
[ -s "$work/linux.write" ] && grep -q -E '^\{"cmd": ?31,' "$work/linux.write"
check $? "the Linux walk's log holds a write ending in the restart"
compare "the same requests up to the write, repeated polls aside" before
compare "the same write, read-back and restart, the PC's time aside" write
finish
