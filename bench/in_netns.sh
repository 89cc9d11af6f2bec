#!/bin/bash
# Runs one relay, freshly started, in a network namespace of its own with only loopback up, and
# the load generator against it there; then stops the relay. Prints the generator's output and
# exits with its status. Needs the right to make network namespaces (root).
# Usage: in_netns.sh LOADGEN [LOADGEN ARGS...] -- PROGRAM [PROGRAM ARGS...]
set -u
if [ "${1:-}" != "--inside" ]; then
  exec unshare -n "$0" --inside "$@"
fi
shift
loadgen=()
while [ $# -gt 0 ] && [ "$1" != "--" ]; do
  loadgen+=("$1")
  shift
done
shift
ip link set lo up || exit 2
# Thousands of clients on each side: as many descriptors as this process may have.
ulimit -n "$(ulimit -Hn)"
"$@" >/dev/null 2>&1 &
pid=$!
"${loadgen[@]}" --pid "$pid"
status=$?
kill "$pid" 2>/dev/null
wait "$pid" 2>/dev/null
exit $status
