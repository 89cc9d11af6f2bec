#!/usr/bin/env bash
# Checks a systemd unit file where systemd does not run:
#   scripts/check-systemd-unit.sh UNIT [PROGRAM [SERVER]]
# `systemd-analyze verify` must have nothing to say about it (it reports a misspelt setting or
# value and goes on with status 0, so any output fails), and `systemd-analyze security` must
# rate its exposure at most 1.0 (what the unit scores; systemd calls up to 1.9 "OK"). verify wants the program that ExecStart names and the units a
# service depends on by default, so it runs on a scratch root holding the unit, PROGRAM (or a
# stand-in) at the ExecStart path, and the host's own targets.
# Given the server as PROGRAM, and run as root, it also runs it under strace in a network of its
# own (clients join and chat, a discovery request is answered) and checks every system call and
# socket family it used against the unit's filters (scripts/check-unit-syscalls.py), which
# systemd would otherwise enforce only in production. Given quorv-web as PROGRAM and the server
# as SERVER, it traces quorv-web the same way, beside the server (untraced), while it serves the
# page, /healthz and a WebSocket that joins the chat. Exit status 77: no systemd here.
# With QUORV_EMULATOR set (qemu-aarch64, qemu-arm), PROGRAM and SERVER are another
# architecture's, run under that qemu, and the system calls checked are those that the program
# asked qemu for (qemu -strace), which are the calls it makes on its own architecture.
set -euo pipefail

unit=$1
program=${2:-/bin/true}
here=$(cd "$(dirname "$0")" && pwd)
if ! command -v systemd-analyze >/dev/null; then
  echo "systemd-analyze not found: unit not checked" >&2
  exit 77
fi

root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
name=$(basename "$unit")
exec_start=$(sed -n 's/^ExecStart=//p' "$unit")
exec_start=${exec_start%% *}
mkdir -p "$root/usr/lib/systemd/system" "$root$(dirname "$exec_start")"
cp "$program" "$root$exec_start"
cp /lib/systemd/system/*.target "$root/usr/lib/systemd/system/"
cp "$unit" "$root/usr/lib/systemd/system/$name"

if ! report=$(systemd-analyze verify --root="$root" "$root/usr/lib/systemd/system/$name" 2>&1) ||
  [[ -n $report ]]; then
  echo "systemd-analyze verify $name:"
  echo "$report"
  exit 1
fi
echo "systemd-analyze verify $name: clean"

if ! report=$(systemd-analyze security --offline=yes --threshold=10 "$unit" 2>&1); then
  echo "$report"
  echo "the exposure of $name is above 1.0"
  exit 1
fi
echo "$report" | tail -n 1

if [[ $# -lt 2 || $(id -u) -ne 0 ]] || ! command -v strace >/dev/null; then
  echo "system calls not checked (needs the program, root and strace)"
  exit 0
fi
# trace OUTPUT PROGRAM: runs the program traced (strace, or the emulator's own trace); `run`
# runs one untraced.
if [[ -n ${QUORV_EMULATOR:-} ]]; then
  cat >"$root/trace" <<TRACE
#!/bin/sh
out=\$1
shift
exec $QUORV_EMULATOR -strace -D "\$out" "\$@"
TRACE
  printf '#!/bin/sh\nexec %s "$@"\n' "$QUORV_EMULATOR" >"$root/run"
else
  printf '#!/bin/sh\nout=$1\nshift\nexec strace -f -qq -o "$out" "$@"\n' >"$root/trace"
  printf '#!/bin/sh\nexec "$@"\n' >"$root/run"
fi
chmod +x "$root/trace" "$root/run"
if [[ $# -ge 3 ]]; then
  # quorv-web: the server beside it, untraced; the page, the health check and a WebSocket,
  # which joins the chat through a connection of its own to the server.
  cat >"$root/workload.sh" <<'WORKLOAD'
set -eu
ip link set lo up
ip addr add 192.168.7.2/24 dev lo
"$5/run" "$4" >"$3.server" 2>&1 &
server=$!
"$5/trace" "$2" "$1" >"$3" 2>&1 &
tracer=$!
trap 'kill -KILL $(ps -o pid= --ppid $tracer) $tracer $server 2>/dev/null || true; { wait $tracer; } 2>/dev/null || true' EXIT
for _ in $(seq 100); do
  if curl -sf -o /dev/null http://127.0.0.1:8080/healthz; then break; fi
  sleep 0.1
done
curl -sf -o /dev/null http://192.168.7.2:8080/
curl -sf -o /dev/null http://127.0.0.1:8080/app.js
curl -s -o /dev/null http://127.0.0.1:8080/downloads/
# The upgrade is answered and the session joins; curl gives up after a second.
curl -s -o /dev/null -m 1 -H 'Connection: Upgrade' -H 'Upgrade: websocket' \
  -H 'Sec-WebSocket-Version: 13' -H 'Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==' \
  -H 'Origin: http://127.0.0.1:8080' http://127.0.0.1:8080/chat || true
sleep 1
WORKLOAD
  served="joined QUORV server"
  console=$root/console.server
else
  cat >"$root/workload.sh" <<'WORKLOAD'
set -eu
ip link set lo up
ip addr add 192.168.7.2/24 dev lo
"$5/trace" "$2" "$1" >"$3" 2>&1 &
tracer=$!
# The server itself, strace's child, is what must end: strace alone would let it run on (under
# the emulator, the tracer is the server).
trap 'kill -KILL $(ps -o pid= --ppid $tracer) $tracer 2>/dev/null || true; { wait $tracer; } 2>/dev/null || true' EXIT
for _ in $(seq 100); do
  if exec 3<>/dev/tcp/127.0.0.1/8000; then break; fi 2>/dev/null
  sleep 0.1
done
exec 4<>/dev/tcp/192.168.7.2/8000
printf 'hello\n' >&3
printf 'DISCOVER' >/dev/udp/192.168.7.2/9000
sleep 1
exec 3>&- 4>&-
sleep 1
WORKLOAD
  served="joined QUORV server"
  console=$root/console
fi
timeout 60 unshare -n bash "$root/workload.sh" "$program" "$root/calls" "$root/console" "${3:-}" "$root" ||
  { cat "$root/console"; exit 1; }
grep -q "$served" "$console" || { echo "the traced program served nobody:"; cat "$root/console"*; exit 1; }
"$here/check-unit-syscalls.py" "$unit" "$root/calls"
