#!/bin/sh
# Smoke run of the load generator against the chat server: a few clients, a few lines at full
# speed and a few at a fixed rate with latency probes, every line delivered once and in order.
# Runs in a private network namespace, so port 8000 of the host is never touched. Exit 77 when
# this host cannot make one (a skip).
# Usage: smoke.sh SERVER LOADGEN
server=$1
loadgen=$2
if ! unshare -n true 2>/dev/null; then
  echo "no network namespaces here: skipped"
  exit 77
fi
exec "$(dirname "$0")/in_netns.sh" "$loadgen" --clients 5 --senders 2 --phase full:50 \
  --phase rate:200:0.5:40 --timeout 20 -- "$server"
