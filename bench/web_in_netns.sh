#!/bin/bash
# Runs the chat server and quorv-web, both freshly started, in a network namespace of their own,
# and the web load generator against them there; then stops both. Prints the generator's output
# and exits with its status. Needs the right to make network namespaces (root).
#
# The namespace looks like a host on a LAN: besides loopback it has lan0, 10.77.0.1/16 (one end
# of a veth pair; no dummy interfaces here), so that quorv-web answers to that address as it
# would to a phone. All of 10.77.0.0/16 is local, so that every page connects from an address of
# its own, as phones do, and none meets the gateway's limit of sessions from one address.
# --realtime runs the server, quorv-web and the generator under SCHED_FIFO (priority 5): on a
# machine that other people's compilers keep busy, a woken thread then runs at once instead of
# waiting out a compiler's time slice (a negative nice value does not do that; see the lab note of
# 2026-12-16). All three block on sockets and timers and use well under a core between them.
# Usage: web_in_netns.sh [--web-log FILE] [--realtime] SERVER WEB -- WEBLOAD [WEBLOAD ARGS...]
set -u
if [ "${1:-}" != "--inside" ]; then
  exec unshare -n "$0" --inside "$@"
fi
shift
web_log=/dev/null
if [ "${1:-}" = "--web-log" ]; then
  web_log=$2
  shift 2
fi
policy=()
if [ "${1:-}" = "--realtime" ]; then
  policy=(chrt -f 5)
  shift
fi
server=$1
web=$2
shift 2
[ "${1:-}" = "--" ] || { echo "usage: web_in_netns.sh [--web-log FILE] [--realtime] SERVER WEB -- WEBLOAD ARGS" >&2; exit 2; }
shift

ip link set lo up || exit 2
ip link add lan0 type veth peer name lan1 || exit 2
ip addr add 10.77.0.1/16 dev lan0 || exit 2
ip link set lan0 up && ip link set lan1 up || exit 2
ip route add local 10.77.0.0/16 dev lo table local || exit 2
# Hundreds of sessions, two descriptors each in quorv-web.
ulimit -n "$(ulimit -Hn)"

"${policy[@]}" "$server" >/dev/null 2>&1 </dev/null &
server_pid=$!
"${policy[@]}" "$web" >"$web_log" 2>&1 </dev/null &
web_pid=$!
# The generator times arrivals by the kernel's receive stamps, so how late it gets to them does
# not count; at the lowest priority it takes no CPU from the two programs it measures (on two
# cores, its reading of 200 copies of each line would otherwise compete with the gateway's
# writing of them). Under --realtime it must send on time, at the programs' own priority.
if [ ${#policy[@]} -eq 0 ]; then policy=(nice -n 19); fi
"${policy[@]}" "$@" --web-pid "$web_pid" --server-pid "$server_pid"
status=$?
kill "$web_pid" "$server_pid" 2>/dev/null
wait "$web_pid" "$server_pid" 2>/dev/null
exit $status
