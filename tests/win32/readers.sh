#!/usr/bin/env bash
# The simulated readers of the Windows exchange tests, for a CTest fixture:
#   readers.sh start|stop STATE SIM COM NS HOST READER TCP UDP SCENARIO
# start runs the Linux simulator three times: on a pseudo-terminal linked
# as com<COM> in the dosdevices of the project's Wine prefix (the one
# scripts/wine-run uses), which Wine opens for COM<COM>; and,
# as root, on TCP and UDP inside the network namespace NS, joined to this
# host by a veth pair (HOST here, READER there). Wine makes its sockets in
# the wineserver, which runs here, so the client's bind of the reader's port
# number never meets the reader. Without root there are no network readers,
# and STATE/network is not made: those tests skip. stop ends what start made.
set -euo pipefail
action=$1 state=$2 sim=$3 com=$4 ns=$5 host=$6 reader=$7 tcp=$8 udp=$9 scenario=${10}
root=$(cd "$(dirname "$0")/../.." && pwd)
prefix=${ZORVAN_WINEPREFIX:-$root/build-win32/wine}
hostLink=${ns}h
readerLink=${ns}r

wait_ready() {
  for _ in $(seq 100); do
    grep -q '^ready' "$1" 2>/dev/null && return 0
    sleep 0.05
  done
  echo "the simulator did not start: $(cat "$1")" >&2
  return 1
}

stop() {
  for pidfile in "$state"/*.pid; do
    [ -f "$pidfile" ] || continue
    kill "$(cat "$pidfile")" 2>/dev/null || true
    rm -f "$pidfile"
  done
  rm -f "$prefix/dosdevices/com$com" "$state/network"
  if ip netns list 2>/dev/null | grep -qw "$ns"; then
    ip link del "$hostLink" 2>/dev/null || true
    ip netns del "$ns" 2>/dev/null || true
  fi
}

case $action in
  stop)
    stop
    ;;
  start)
    stop
    mkdir -p "$state" "$prefix/dosdevices"
    "$sim" --com "$com" --link-dir "$prefix/dosdevices" --scenario "$scenario" \
      >"$state/serial.out" 2>&1 &
    echo $! >"$state/serial.pid"
    wait_ready "$state/serial.out"
    if [ "$(id -u)" -ne 0 ] || ! command -v ip >/dev/null; then
      echo "no network readers: making a network namespace needs root and iproute2"
      exit 0
    fi
    ip netns add "$ns"
    ip link add "$hostLink" type veth peer name "$readerLink"
    ip link set "$readerLink" netns "$ns"
    ip addr add "$host/30" dev "$hostLink"
    ip link set "$hostLink" up
    ip netns exec "$ns" ip addr add "$reader/30" dev "$readerLink"
    ip netns exec "$ns" ip link set "$readerLink" up
    ip netns exec "$ns" ip link set lo up
    for proto in tcp udp; do
      port=$tcp
      [ $proto = udp ] && port=$udp
      ip netns exec "$ns" "$sim" --$proto "$port" --scenario "$scenario" >"$state/$proto.out" 2>&1 &
      echo $! >"$state/$proto.pid"
      wait_ready "$state/$proto.out"
    done
    touch "$state/network"
    ;;
esac
