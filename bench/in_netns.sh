#!/bin/bash
# Runs one relay, freshly started, in a network namespace of its own with only loopback up, and
# the load generator against it there; then stops the relay. Prints the generator's output and
# exits with its status. Needs the right to make network namespaces (root).
# Usage: in_netns.sh [--sndbuf-max BYTES] [--server-log FILE]
#                    LOADGEN [LOADGEN ARGS...] -- PROGRAM [PROGRAM ARGS...]
#   --sndbuf-max  caps the send buffers of the namespace's TCP sockets (net.ipv4.tcp_wmem's
#                 largest size), so that a client that stops reading fills up sooner
#   --server-log  where the relay's standard output and error go (else nowhere)
# A PROGRAM that is `wine` gets a wineserver of its own in the namespace (a private
# /tmp/.wine-UID and TMPDIR), which the generator also watches (--helper-pid) and which is
# ended with it.
set -u
if [ "${1:-}" != "--inside" ]; then
  # A mount namespace as well, for the private wineserver folder.
  exec unshare -n -m "$0" --inside "$@"
fi
shift
sndbuf_max=
server_log=/dev/null
while [ $# -gt 0 ]; do
  case "$1" in
    --sndbuf-max) sndbuf_max=$2; shift 2 ;;
    --server-log) server_log=$2; shift 2 ;;
    *) break ;;
  esac
done
loadgen=()
while [ $# -gt 0 ] && [ "$1" != "--" ]; do
  loadgen+=("$1")
  shift
done
shift
ip link set lo up || exit 2
if [ -n "$sndbuf_max" ]; then
  echo "4096 16384 $sndbuf_max" >/proc/sys/net/ipv4/tcp_wmem || exit 2
fi
# Thousands of clients on each side: as many descriptors as this process may have.
ulimit -n "$(ulimit -Hn)"

wine=false
if [ "$(basename "$1")" = wine ]; then
  wine=true
  # A wineserver found through a shared folder would create the program's sockets outside
  # this namespace; Debian's Wine looks for it under $TMPDIR.
  wine_dir=/tmp/.wine-$(id -u)
  mkdir -p "$wine_dir" && chmod 700 "$wine_dir" || exit 2
  mount -t tmpfs -o mode=0700 tmpfs "$wine_dir" || exit 2
  export TMPDIR=$wine_dir
fi

"$@" >"$server_log" 2>&1 &
pid=$!
if $wine; then
  # The wineserver holds every socket of a Windows program: its descriptors count too. It is
  # the one whose network namespace is this one.
  self_ns=$(readlink /proc/self/ns/net)
  helper=
  for _ in $(seq 600); do
    for p in /proc/[0-9]*; do
      comm=
      read -r comm 2>/dev/null <"$p/comm"
      case "$comm" in
        wineserver | wineserver64)
          [ "$(readlink "$p/ns/net" 2>/dev/null)" = "$self_ns" ] && helper=${p#/proc/} ;;
      esac
    done
    [ -n "$helper" ] && break
    sleep 0.1
  done
  [ -n "$helper" ] && loadgen+=(--helper-pid "$helper")
fi
"${loadgen[@]}" --pid "$pid"
status=$?
kill "$pid" 2>/dev/null
wait "$pid" 2>/dev/null
if $wine; then
  # Reaches only this namespace's wineserver, through the private folder.
  timeout 30 wineserver -k
fi
exit $status
