#!/bin/bash
# Short churn soak of the chat server, for the test suite: well-behaved clients chat while
# hostile ones cycle (see bench/README.md), in three storms of 15 s; after each, every line must
# have arrived once and in order, no client may have waited too long for a line, and the server
# must be back to the threads, descriptors and memory it had before the first storm; and its
# memory must not have grown again with every storm, which is what a leak does, unlike what the
# allocator keeps once. Runs in a private network namespace
# (in_netns.sh), with the namespace's TCP send buffers capped so that clients that stop reading
# fill up within seconds. Exit 77 when this host cannot make one (a skip).
# Usage: soak.sh SERVER LOADGEN [LOADGEN OPTIONS...]
#   SERVER is the native program, or server.exe to run it under Wine. The options given here
#   come after the defaults below and override them.
set -u
server=$1
loadgen=$2
shift 2
if ! unshare -n true 2>/dev/null; then
  echo "no network namespaces here: skipped"
  exit 77
fi
program=("$server")
case "$server" in
  *.exe) program=(wine "$server") ;;
esac
log=$(mktemp)
trap 'rm -f "$log"' EXIT

"$(dirname "$0")/in_netns.sh" --sndbuf-max 131072 --server-log "$log" "$loadgen" \
  --soak 45 --storms 3 --clients 20 --rate 100 --hostile 300 --churn 50 --stuck 3 --stuck-hold 25 \
  --timeout 60 --recover 5 --max-gap 12 "$@" -- "${program[@]}"
status=$?

echo "server: $(grep -c 'write timed out' "$log") writes timed out," \
  "$(grep -c 'line too long' "$log") lines too long"
# A sanitizer build reports a fault on standard error and may carry on.
if grep -E -m 5 'Sanitizer|runtime error:' "$log"; then
  echo "the server reported a fault"
  [ $status -eq 0 ] && status=1
fi
exit $status
