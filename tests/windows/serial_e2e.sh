#!/bin/sh
# The Windows serial path against a simulated gateway on USB, as an
# installer's laptop meets a gateway on its cable: the Linux simulator
# serves a pseudo-terminal at the gateway's 115200 baud, wine maps a COM
# port to it, and on it run, one after the other,
#   - the Linux nivarctl's backup of the pty, the reference;
#   - nivar-com-port-check COM7 under wine: the link's start-up reads, then
#     one write that changes nothing;
#   - the Windows nivarctl's backup of COM7 under wine.
# The simulator's log of requests must show the start-up the Linux link
# sends, in the order of kUsbStartupReads (src/protocol/startup_reads.h),
# then the one write; the Windows nivarctl must send what the Linux one
# sent, and the two backup folders must hold the same files with the same
# contents, times aside.
#   serial_e2e.sh LINUX_BUILD_DIR WINDOWS_BUILD_DIR WORK_DIR
# The wine prefix is the test's own, kept in the Windows cache beside the
# shared one (wine-serial) between runs, so only a new machine boots it;
# the port mapping is taken out of its
# registry again and its wine server stopped at the end. Every wait is
# bounded: a serial path that hangs fails its check, saying so.
# Last line: "windows serial: P passed, F failed".
set -u
linux=$(cd "$1" && pwd)
windows=$(cd "$2" && pwd)
mkdir -p "$3"
work=$(cd "$3" && pwd)
root=$(cd "$(dirname "$0")/../.." && pwd)
. "$root/tests/windows/compare_backups.sh"
e2e_name="windows serial"
. "$root/tests/windows/e2e_common.sh"

port=COM7
dos_name=com7  # its name in $WINEPREFIX/dosdevices
ports='HKLM\Software\Wine\Ports'
export WINEPREFIX="${NIVAR_WINDOWS_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/nivar-windows}/wine-serial"
mkdir -p "$WINEPREFIX"
# The work folder, fresh.
find "$work" -mindepth 1 -maxdepth 1 -exec rm -rf {} +

# bounded SECONDS OUTPUT COMMAND...: runs COMMAND with its output in OUTPUT,
# stopped after SECONDS; its status, 124 when it ran out of time.
bounded() {
  b_seconds=$1
  b_out=$2
  shift 2
  timeout -k 5 "$b_seconds" "$@" >"$b_out" 2>&1
  b_status=$?
  [ "$b_status" -ne 137 ] || b_status=124
  [ "$b_status" -ne 124 ] || echo "  (stopped after $b_seconds s)" >>"$b_out"
  return "$b_status"
}
# wine_run SECONDS OUTPUT PROGRAM ARGS...: the same for a Windows program,
# its output with Windows' line ends made Linux's.
wine_run() {
  w_seconds=$1
  w_out=$2
  shift 2
  bounded "$w_seconds" "$w_out.crlf" sh "$root/scripts/windows-run.sh" "$@"
  w_status=$?
  tr -d '\r' <"$w_out.crlf" >"$w_out"
  rm -f "$w_out.crlf"
  return "$w_status"
}
server_stop() { timeout -k 5 30 sh "$root/scripts/windows-run.sh" --server-stop >/dev/null 2>&1; }
# show FILE: a program's output under its check.
show() { sed 's/^/  /' "$1"; }

sim_pid=""
mapped=0
cleanup() {
  [ -z "$sim_pid" ] || kill "$sim_pid" 2>/dev/null
  if [ "$mapped" -eq 1 ]; then
    timeout -k 5 60 sh "$root/scripts/windows-run.sh" reg delete "$ports" /v "$port" /f \
      >/dev/null 2>&1
    rm -f "$WINEPREFIX/dosdevices/$dos_name"
  fi
  server_stop
}
trap cleanup EXIT
trap 'exit 1' INT TERM HUP PIPE

"$linux/sim/nivar-gateway-sim" --baud 115200 --log "$work/sim.log" \
  >"$work/sim.out" 2>"$work/sim.err" &
sim_pid=$!
# The simulator prints its pty's path once it serves.
i=0
while [ ! -s "$work/sim.out" ] && [ $i -lt 100 ] && kill -0 "$sim_pid" 2>/dev/null; do
  sleep 0.1
  i=$((i + 1))
done
pty=$(head -n 1 "$work/sim.out")
[ -c "$pty" ]
check $? "the simulated gateway serves on a pty at 115200 baud (${pty:-none})"
[ "$failed" -eq 0 ] || {
  show "$work/sim.err"
  finish
}

# Wine makes $WINEPREFIX/dosdevices/comN again at each start, from its
# registry: the mapping is written there, and takes effect once the
# prefix's server has stopped (and saved it). The first run boots the
# prefix.
server_stop
wine_run 180 "$work/map.out" reg add "$ports" /v "$port" /t REG_SZ /d "$pty" /f
status=$?
[ "$status" -ne 0 ] || mapped=1
[ "$status" -eq 0 ] && server_stop
check $? "$port is mapped to $pty in the test's wine prefix"
[ "$failed" -eq 0 ] || {
  show "$work/map.out"
  finish
}

bounded 60 "$work/linux.out" "$linux/tools/nivarctl" backup "$pty" -o "$work/linux"
check $? "the Linux nivarctl backs up $pty"
show "$work/linux.out"
linux_end=$(wc -l <"$work/sim.log")

# 7 exchanges. Under wine each takes the link's byte time-out (1.5 s): its
# ReadFile waits the time-out out instead of returning with the first bytes
# as Windows does, which only slows the link. A link that gets no answer
# gives up after three attempts of a time-out each; a minute is only
# reached by a port that hangs.
wine_run 60 "$work/check.out" "$windows/tests/link/nivar-com-port-check.exe" "$port"
check $? "nivar-com-port-check $port exits 0 under wine"
show "$work/check.out"
check_end=$(wc -l <"$work/sim.log")

# The start-up reads' commands in kUsbStartupReads' order, from the header.
expected=$(awk '
  /inline constexpr StartupRead k[A-Za-z]+\{[0-9]+,/ {
    name = $0; sub(/.*StartupRead /, "", name); sub(/\{.*/, "", name)
    number = $0; sub(/^[^{]*\{/, "", number); sub(/,.*/, "", number)
    cmd[name] = number
  }
  /kUsbStartupReads\{/ { on = 1; sub(/.*kUsbStartupReads\{/, "") }
  on {
    line = $0
    while (match(line, /k[A-Za-z]+Read/)) {
      printf "%s ", cmd[substr(line, RSTART, RLENGTH)]
      line = substr(line, RSTART + RLENGTH)
    }
    if ($0 ~ /\}/) on = 0
  }' "$root/src/protocol/startup_reads.h")
reads=$(echo "$expected" | wc -w)
[ "$reads" -ge 1 ]
check $? "the start-up reads' order is read from startup_reads.h ($expected)"
printed=$(sed -n -E 's/^read cmd ([0-9]+): .*, parsed$/\1/p' "$work/check.out" | tr '\n' ' ')
[ "$printed" = "$expected" ] && grep -q "^opened $port at 115200 baud" "$work/check.out" &&
  grep -q '^write cmd 33: .*, parsed$' "$work/check.out"
check $? "$port opened at 115200 baud, every start-up read parsed in order, the write answered"

# What the check sent: the start-up reads, exactly as the Linux link sends
# them, then the write, and nothing more.
tail -n "+$((linux_end + 1))" "$work/sim.log" | head -n "$((check_end - linux_end))" \
  >"$work/check.requests"
head -n "$reads" "$work/check.requests" >"$work/check.startup"
head -n "$linux_end" "$work/sim.log" | head -n "$reads" >"$work/linux.startup"
logged=$(sed -n -E 's/^\{"cmd": ?([0-9]+)[,}].*/\1/p' "$work/check.startup" | tr '\n' ' ')
[ "$logged" = "$expected" ] && cmp -s "$work/check.startup" "$work/linux.startup" &&
  [ "$(wc -l <"$work/check.requests")" -eq $((reads + 1)) ] &&
  tail -n 1 "$work/check.requests" | grep -q -E '^\{"cmd": ?33[,}]'
status=$?
check $status "the gateway got the Linux link's start-up requests in order, then the one write"
if [ "$status" -ne 0 ]; then
  echo "  the Linux link's start-up:"
  cut -c 1-120 "$work/linux.startup" | sed 's/^/    /'
  echo "  the check's requests (the write's arguments left out):"
  sed -E 's/^(\{"cmd": ?33).*/\1, ...}/' "$work/check.requests" | cut -c 1-120 | sed 's/^/    /'
fi

wine_run 90 "$work/windows.out" "$windows/tools/nivarctl.exe" backup "$port" -o "$work/windows"
check $? "the Windows nivarctl backs up $port under wine"
show "$work/windows.out"
head -n "$linux_end" "$work/sim.log" >"$work/linux.requests"
tail -n "+$((check_end + 1))" "$work/sim.log" >"$work/windows.requests"
diff "$work/linux.requests" "$work/windows.requests" | cut -c 1-120 | sed 's/^/    /'
cmp -s "$work/linux.requests" "$work/windows.requests"
check $? "the Windows nivarctl sent the Linux one's requests"

compare_backups "$work/linux" "$work/windows" "$work" "$pty" "$port"
finish
