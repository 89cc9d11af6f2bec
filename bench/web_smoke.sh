#!/bin/sh
# Smoke run of the web load generator: the chat server and quorv-web in a private network
# namespace, 20 pages and 3 raw clients chatting for a second; every line must reach every page
# and raw client once and in order. Exit 77 when this host cannot make a namespace (a skip).
# Usage: web_smoke.sh SERVER WEB WEBLOAD
if ! unshare -n true 2>/dev/null; then
  echo "no network namespaces here: skipped"
  exit 77
fi
exec "$(dirname "$0")/web_in_netns.sh" "$1" "$2" -- "$3" --pages 20 --raw 3 --page-senders 2 \
  --raw-senders 2 --rate 50 --duration 1 --timeout 20
