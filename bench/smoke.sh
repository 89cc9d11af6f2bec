#!/bin/sh
# Smoke run of the load generator against the chat server: a few clients, a few lines, every
# line delivered once and in order. Runs in a private network namespace, so that port 8000 of
# the host is never touched. Exit 77 when this host cannot make one (a skip).
# Usage: smoke.sh SERVER LOADGEN
server=$1
loadgen=$2
if ! unshare -n true 2>/dev/null; then
  echo "no network namespaces here: skipped"
  exit 77
fi
exec unshare -n sh -c '
  ip link set lo up || exit 1
  "$0" >/dev/null 2>&1 &
  pid=$!
  "$1" --clients 5 --senders 2 --lines 50 --probe-rate 50 --timeout 20 --pid "$pid"
  status=$?
  kill "$pid"
  wait "$pid" 2>/dev/null
  exit $status
' "$server" "$loadgen"
