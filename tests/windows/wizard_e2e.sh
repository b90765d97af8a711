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
passed=0
failed=0
check() {
  if [ "$1" -eq 0 ]; then
    passed=$((passed + 1))
    echo "windows wizard: ok: $2"
  else
    failed=$((failed + 1))
    echo "windows wizard: FAILED: $2"
  fi
}
finish() {
  echo "windows wizard: $passed passed, $failed failed"
  exit 0
}

if [ "$(id -u)" -ne 0 ] || ! command -v ip >/dev/null 2>&1; then
  echo "windows wizard: needs root and iproute2 for its network namespaces" >&2
  failed=1
  finish
fi
if [ -z "${DISPLAY:-}" ]; then
  echo "windows wizard: needs a display (xvfb-run is not installed)" >&2
  failed=1
  finish
fi

rm -rf "$work"
mkdir -p "$work/pictures"
# The prefix windows-run.sh uses; its wine server is told from other
# prefixes' servers by its folder, named after the prefix's device and inode.
export WINEPREFIX="${WINEPREFIX:-${NIVAR_WINDOWS_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/nivar-windows}/wine}"
mkdir -p "$WINEPREFIX"
server_dir=$(printf 'server-%x-%x' "$(stat -c '%d' "$WINEPREFIX")" "$(stat -c '%i' "$WINEPREFIX")")
prefix_server() {
  for p in $(pgrep -x wineserver64; pgrep -x wineserver); do
    case $(readlink "/proc/$p/cwd" 2>/dev/null) in
      */"$server_dir")
        echo "$p"
        return 0
        ;;
    esac
  done
  return 1
}

tag=$$
gw=nivar-gw-$tag
pc=nivar-pc-$tag
sim_pid=""
# shellcheck disable=SC2317 # called by the trap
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

# start_sim NAME: a fresh simulated gateway (the built-in small example)
# logging every request into $work/NAME.log; true once it serves.
start_sim() {
  : >"$work/$1-sim.out"
  ip netns exec "$gw" "$linux/sim/nivar-gateway-sim" --network --address 10.77.0.1 --port 8080 \
    --log "$work/$1.log" >"$work/$1-sim.out" 2>"$work/$1-sim.err" &
  sim_pid=$!
  # The simulator prints its address and service name once it serves.
  i=0
  while [ "$(wc -l <"$work/$1-sim.out")" -lt 2 ] && [ $i -lt 100 ] && kill -0 "$sim_pid" 2>/dev/null; do
    sleep 0.1
    i=$((i + 1))
  done
  [ "$(wc -l <"$work/$1-sim.out")" -ge 2 ]
}
# stop_sim: ends the simulator and waits for it (its log is then complete).
stop_sim() {
  [ -n "$sim_pid" ] || return 0
  kill "$sim_pid" 2>/dev/null
  wait "$sim_pid" 2>/dev/null
  sim_pid=""
}

# The simulated gateway's plant login (a name outside ASCII), as an installer
# gives it in the environment; wine hands the environment over as UTF-8.
export NIVAR_PLANT_NAME="Café Central" NIVAR_PLANT_PASSWORD=nivar123 LC_ALL=C.UTF-8

start_sim linux
check $? "a simulated gateway serves on 10.77.0.1:8080 for the Linux walk"
[ "$failed" -eq 0 ] || finish
t0=$(date +%s)
ip netns exec "$pc" "$linux/tests/windows/nivar-wizard-walk" --data "$work/linux-data" \
  >"$work/linux.out" 2>&1
check $? "the Linux wizard walks through to the gateway's restart ($(($(date +%s) - t0)) s)"
sed 's/^/  /' "$work/linux.out"
stop_sim

# Wine's server makes the sockets of its programs, so it must run in the
# namespace too: the prefix's server running elsewhere is stopped first, and
# the Windows walk runs only once the one serving the prefix is the
# namespace's own.
sh "$root/scripts/windows-run.sh" --server-stop >/dev/null 2>&1
i=0
while prefix_server >/dev/null && [ $i -lt 100 ]; do
  sleep 0.1
  i=$((i + 1))
done
ip netns exec "$pc" sh "$root/scripts/windows-run.sh" --server-start >/dev/null 2>&1 &
in_namespace=1
i=0
while [ $i -lt 600 ]; do
  server=$(prefix_server)
  if [ -n "$server" ]; then
    [ "$(ip netns identify "$server")" = "$pc" ] && in_namespace=0
    break
  fi
  sleep 0.1
  i=$((i + 1))
done
check $in_namespace "wine's server for $WINEPREFIX runs in the laptop's namespace"
[ "$in_namespace" -eq 0 ] || finish

start_sim windows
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
