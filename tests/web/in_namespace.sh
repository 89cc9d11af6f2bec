#!/bin/sh
# Runs a command in a network and mount namespace of its own (needs root): only a loopback
# interface, so the fixed ports never clash with other tests or the host and nothing leaves;
# a private /tmp/.wine-<uid> with TMPDIR pointed at it, so a Wine program started inside gets a
# wineserver of its own, inside the namespace (see tests/support/hermetic.h).
set -eu
wine_dir="/tmp/.wine-$(id -u)"
mkdir -p "$wine_dir"
exec unshare --net --mount --propagation private -- sh -c '
  set -eu
  ip link set lo up
  mount -t tmpfs -o mode=0700 tmpfs "$0"
  export TMPDIR="$0"
  exec "$@"
' "$wine_dir" "$@"
