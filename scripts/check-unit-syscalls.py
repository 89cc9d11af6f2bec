#!/usr/bin/env python3
"""Checks a program's system calls, as strace -f (or qemu -strace) recorded them, against a systemd unit's
SystemCallFilter= and RestrictAddressFamilies=: every call the program made, and every socket
family it opened, must be one that the unit lets through.

    check-unit-syscalls.py UNIT TRACE
"""
import re
import subprocess
import sys


# qemu's trace (-strace) gives some socket families as numbers: Linux's, the same on every
# architecture.
FAMILY_NUMBERS = {"1": "AF_UNIX", "2": "AF_INET", "10": "AF_INET6", "16": "AF_NETLINK",
                  "17": "AF_PACKET"}


def expand(name, groups={}):
    """A system call name, or the calls of a @group (with the groups inside it)."""
    if not name.startswith("@"):
        return {name}
    if name not in groups:
        text = subprocess.run(["systemd-analyze", "syscall-filter", name], check=True,
                              capture_output=True, text=True).stdout
        calls = set()
        for line in text.splitlines()[1:]:  # the first line is the group's name
            line = line.strip()
            if line and not line.startswith("#"):
                calls |= expand(line)
        groups[name] = calls
    return groups[name]


def main():
    unit, trace = sys.argv[1:3]
    allowed, denied, families = set(), set(), None
    for line in open(unit, encoding="utf-8"):
        key, _, value = line.strip().partition("=")
        if key == "SystemCallFilter":
            target = denied if value.startswith("~") else allowed
            for name in value.lstrip("~").split():
                target |= expand(name)
        elif key == "RestrictAddressFamilies":
            families = set(value.split())
    if not allowed:
        sys.exit(f"{unit}: no SystemCallFilter= allow list")
    allowed -= denied

    used, opened = set(), set()
    for line in open(trace, encoding="utf-8", errors="replace"):
        call = re.match(r"(?:\d+ +)?([a-z_0-9]+)\(", line)
        if call:
            used.add(call.group(1))
        family = re.match(r"(?:\d+ +)?socket\(([AP]F_[A-Z0-9]+|\d+)", line)
        if family:
            name = family.group(1)
            opened.add(FAMILY_NUMBERS.get(name, f"family {name}") if name.isdigit()
                       else "AF_" + name[3:])

    faults = [f"system call {c} is filtered out" for c in sorted(used - allowed)]
    if families is not None:
        faults += [f"socket family {f} is not allowed" for f in sorted(opened - families)]
    for fault in faults:
        print(fault)
    print(f"{len(used)} system calls and socket families {', '.join(sorted(opened))}: "
          f"{'all allowed' if not faults else 'NOT all allowed'} by {unit}")
    sys.exit(1 if faults else 0)


main()
