#!/usr/bin/env bash
# Checks a systemd unit file where systemd does not run:
#   scripts/check-systemd-unit.sh UNIT [PROGRAM]
# `systemd-analyze verify` must have nothing to say about it (it reports a misspelt setting or
# value and goes on with status 0, so any output fails), and `systemd-analyze security` must
# rate its exposure at most 2.0. verify wants the program that ExecStart names and the units a
# service depends on by default, so it runs on a scratch root holding the unit, PROGRAM (or a
# stand-in) at the ExecStart path, and the host's own targets. Exit status 77: no systemd here.
set -euo pipefail

unit=$1
program=${2:-/bin/true}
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

if ! report=$(systemd-analyze security --offline=yes --threshold=20 "$unit" 2>&1); then
  echo "$report"
  echo "the exposure of $name is above 2.0"
  exit 1
fi
echo "$report" | tail -n 1
