# What the Windows end-to-end scripts share; sourced, after setting
#   e2e_name   the words each line starts with ("windows e2e")
#   root       the clone, linux and windows the two build folders, work the
#              scratch folder
# It gives:
#   check STATUS WHAT, finish        the counts, and the last line
#                                    "<e2e_name>: P passed, F failed"
#   e2e_site_link                    two network namespaces of the script's
#                                    own, $gw (the gateway's, 10.77.0.1) and
#                                    $pc (the laptop's, 10.77.0.2), joined by
#                                    a veth link with multicast routed over
#                                    it; taken away again at the end
#   start_sim NAME [OPTIONS], stop_sim
#                                    the Linux simulator serving on
#                                    10.77.0.1:8080 in $gw and announcing
#                                    itself by mDNS, its output in
#                                    $work/NAME-sim.out
#   wine_server_in_laptop            wine's server of the prefix moved into
#                                    $pc: it makes the sockets of wine's
#                                    programs, so a Windows program that
#                                    browses may run only once it is there

passed=0
failed=0
check() {
  if [ "$1" -eq 0 ]; then
    passed=$((passed + 1))
    echo "$e2e_name: ok: $2"
  else
    failed=$((failed + 1))
    echo "$e2e_name: FAILED: $2"
  fi
}
finish() {
  echo "$e2e_name: $passed passed, $failed failed"
  exit 0
}

tag=$$
gw=nivar-gw-$tag
pc=nivar-pc-$tag
sim_pid=""
# shellcheck disable=SC2317 # called by the trap
e2e_cleanup() {
  [ -z "$sim_pid" ] || kill "$sim_pid" 2>/dev/null
  ip netns exec "$pc" sh "$root/scripts/windows-run.sh" --server-stop >/dev/null 2>&1
  ip netns del "$gw" 2>/dev/null
  ip netns del "$pc" 2>/dev/null
}

e2e_site_link() {
  if [ "$(id -u)" -ne 0 ] || ! command -v ip >/dev/null 2>&1; then
    echo "$e2e_name: needs root and iproute2 for its network namespaces" >&2
    failed=1
    finish
  fi
  trap e2e_cleanup EXIT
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
}

start_sim() {
  name=$1
  shift
  : >"$work/$name-sim.out"
  ip netns exec "$gw" "$linux/sim/nivar-gateway-sim" --network --address 10.77.0.1 --port 8080 \
    "$@" >"$work/$name-sim.out" 2>"$work/$name-sim.err" &
  sim_pid=$!
  # The simulator prints its address and service name once it serves.
  i=0
  while [ "$(wc -l <"$work/$name-sim.out")" -lt 2 ] && [ $i -lt 100 ] && kill -0 "$sim_pid" 2>/dev/null; do
    sleep 0.1
    i=$((i + 1))
  done
  [ "$(wc -l <"$work/$name-sim.out")" -ge 2 ]
}

# Ends the simulator and waits for it (its log is then complete).
stop_sim() {
  [ -n "$sim_pid" ] || return 0
  kill "$sim_pid" 2>/dev/null
  wait "$sim_pid" 2>/dev/null
  sim_pid=""
}

wine_server_in_laptop() {
  run="sh $root/scripts/windows-run.sh"
  $run --server-stop >/dev/null 2>&1
  i=0
  while [ -n "$($run --server-pids)" ] && [ $i -lt 100 ]; do
    sleep 0.1
    i=$((i + 1))
  done
  ip netns exec "$pc" $run --server-start >/dev/null 2>&1 &
  in_laptop=1
  i=0
  while [ $i -lt 600 ]; do
    server=$($run --server-pids | head -n 1)
    if [ -n "$server" ]; then
      [ "$(ip netns identify "$server")" = "$pc" ] && in_laptop=0
      break
    fi
    sleep 0.1
    i=$((i + 1))
  done
  check $in_laptop "wine's server runs in the laptop's namespace"
  [ "$in_laptop" -eq 0 ] || finish
}
