#!/usr/bin/env python3
"""Measures the most that one LAN host can make quorv-web hold: the gateway's resident memory plus
the kernel's memory for the gateway's sockets, while that host does its worst at the defaults.

The chat server and quorv-web (no options: the defaults) run freshly started in a network
namespace of their own. One host, with one IPv4 address (127.0.0.2) and as many IPv6 addresses in
one /64 as it likes (fd00:77::/64, put on loopback), then:

- opens WebSocket sessions that stop reading after the handshake, with a 4 KiB receive buffer of
  their own so that what the gateway sends them stays on the gateway's side (160 tried, one from
  each address: 20 IPv4, 140 IPv6);
- opens one more session that floods the room with 60,000-byte lines as fast as the gateway takes
  them, and reads what comes back;
- keeps HTTP connections open with 15 KiB of a request's headers sent and the rest never (--http:
  64 from its IPv4 address and 64 from its /64, reopened as the gateway closes them).

With --hosts N, N more hosts (127.0.1.1 and on, IPv4 alone) each open 16 such sessions as well:
the whole gateway at its limits, for sizing the systemd unit's MemoryMax=.

Every half second it reads the gateway's VmRSS (/proc) and sums, over every TCP socket that the
gateway holds and every orphan at port 8080 (a socket that it closed and the kernel still tries
to deliver), what `ss -tm` shows as the kernel's memory for it: rmem_alloc + wmem_queued +
fwd_alloc. It prints the peak of each and of their sum, and the gateway's VmHWM at the end.

Usage (root, after a native build): bench/web_hoard.py [--web PROGRAM] [--server PROGRAM]
                                                       [--seconds S] [--http] [--hosts N]
"""
import argparse
import os
import re
import socket
import subprocess
import sys
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
V4 = "127.0.0.2"
V6_PREFIX = "fd00:77::"
HANDSHAKE = ("GET /chat HTTP/1.1\r\nHost: 127.0.0.1:8080\r\nOrigin: http://127.0.0.1:8080\r\n"
             "Upgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Version: 13\r\n"
             "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n\r\n").encode()


def sh(*args, **kwargs):
    return subprocess.run(args, check=True, capture_output=True, text=True, **kwargs).stdout


def wait_listening(port, limit_s=20):
    deadline = time.time() + limit_s
    while time.time() < deadline:
        try:
            socket.create_connection(("127.0.0.1", port), timeout=1).close()
            return
        except OSError:
            time.sleep(0.1)
    sys.exit(f"nothing listens on port {port}")


def connect_from(source, small_receive_buffer):
    family = socket.AF_INET6 if ":" in source else socket.AF_INET
    s = socket.socket(family, socket.SOCK_STREAM)
    if small_receive_buffer:
        s.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4096)
    s.bind((source, 0))
    s.settimeout(10)
    s.connect(("::1" if family == socket.AF_INET6 else "127.0.0.1", 8080))
    return s


def open_session(source, small_receive_buffer=True):
    """A WebSocket session from `source`; the socket, or None when the gateway refused it."""
    try:
        s = connect_from(source, small_receive_buffer)
        s.sendall(HANDSHAKE)
        head = b""
        while b"\r\n\r\n" not in head:
            got = s.recv(4096)
            if not got:
                return None
            head += got
    except OSError:
        return None
    if not head.startswith(b"HTTP/1.1 101"):
        s.close()
        return None
    return s


def frame(text):
    payload = text.encode()
    mask = b"\x12\x34\x56\x78"
    n = len(payload)
    head = bytes([0x81, 0x80 | 126]) + n.to_bytes(2, "big") if n < 65536 else None
    masked = bytes(b ^ mask[i % 4] for i, b in enumerate(payload))
    return head + mask + masked


def flood(s, stop):
    line = frame("x" * 60000)
    s.settimeout(5)
    while not stop.is_set():
        try:
            s.sendall(line)
        except OSError:
            return


def drain(s, stop):
    s.settimeout(1)
    while not stop.is_set():
        try:
            if not s.recv(1 << 16):
                return
        except socket.timeout:
            continue
        except OSError:
            return


def hold_http(sources, stop):
    """Keeps 64 half requests open from each source, reopening what the gateway closes."""
    half = b"GET / HTTP/1.1\r\nHost: 127.0.0.1:8080\r\nX-Pad: " + b"p" * 15000
    held = {}
    while not stop.is_set():
        for source in sources:
            alive = [s for s in held.get(source, []) if s.fileno() >= 0]
            kept = []
            for s in alive:
                try:
                    s.setblocking(False)
                    if s.recv(1, socket.MSG_PEEK) == b"":
                        s.close()
                        continue
                except BlockingIOError:
                    pass
                except OSError:
                    s.close()
                    continue
                kept.append(s)
            while len(kept) < 64 and not stop.is_set():
                try:
                    s = connect_from(source, True)
                    s.sendall(half)
                    kept.append(s)
                except OSError:
                    break
            held[source] = kept
        stop.wait(0.5)
    for kept in held.values():
        for s in kept:
            s.close()


def rss_kib(pid, field="VmRSS"):
    with open(f"/proc/{pid}/status") as status:
        for line in status:
            if line.startswith(field + ":"):
                return int(line.split()[1])
    return 0


SKMEM = re.compile(r"skmem:\(r(\d+),rb\d+,t\d+,tb\d+,f(\d+),w(\d+)")


def kernel_bytes(pid):
    """The kernel's memory for the gateway's TCP sockets and the orphans at port 8080."""
    out = sh("ss", "-Htanmp")
    total = 0
    sockets = orphans = 0
    # With -m each socket takes two lines: the socket, then its skmem.
    lines = out.splitlines()
    for i, line in enumerate(lines):
        m = SKMEM.search(line)
        if not m:
            continue
        head = line if "users:(" in line or re.match(r"^\S+\s+\d+\s+\d+", line) else lines[i - 1]
        fields = head.split()
        local = fields[3] if len(fields) > 4 else ""
        ours = f"pid={pid}," in head
        orphan = "users:(" not in head and local.endswith(":8080") and fields[0] != "LISTEN"
        if ours or orphan:
            total += int(m.group(1)) + int(m.group(2)) + int(m.group(3))
            sockets += ours
            orphans += orphan
    return total, sockets, orphans


def inside(args):
    sh("ip", "link", "set", "lo", "up")
    v6 = [f"{V6_PREFIX}{i:x}" for i in range(1, 141)]
    batch = "".join(f"addr add {a}/128 dev lo nodad\n" for a in v6)
    subprocess.run(["ip", "-batch", "-"], input=batch, text=True, check=True)
    server = subprocess.Popen([args.server], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    wait_listening(8000)
    web = subprocess.Popen([args.web], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    wait_listening(8080)
    time.sleep(0.5)
    idle_rss = rss_kib(web.pid)
    stop = threading.Event()
    threads = []
    try:
        flooder = open_session(V4, small_receive_buffer=False)
        if flooder is None:
            sys.exit("the flooding session was refused")
        stuck = [open_session(V4) for _ in range(19)] + [open_session(a) for a in v6]
        admitted = [s for s in stuck if s is not None]
        others = [open_session(f"127.0.1.{h + 1}") for h in range(args.hosts) for _ in range(16)]
        others_admitted = sum(1 for s in others if s is not None)
        if args.http:
            threads.append(threading.Thread(target=hold_http, args=([V4, v6[0]], stop)))
        threads += [threading.Thread(target=flood, args=(flooder, stop)),
                    threading.Thread(target=drain, args=(flooder, stop))]
        for t in threads:
            t.start()
        peak = {"rss": 0, "kernel": 0, "sum": 0}
        most_sockets = most_orphans = 0
        deadline = time.time() + args.seconds
        while time.time() < deadline:
            rss = rss_kib(web.pid) * 1024
            kernel, sockets, orphans = kernel_bytes(web.pid)
            peak["rss"] = max(peak["rss"], rss)
            peak["kernel"] = max(peak["kernel"], kernel)
            peak["sum"] = max(peak["sum"], rss + kernel)
            most_sockets = max(most_sockets, sockets)
            most_orphans = max(most_orphans, orphans)
            time.sleep(0.5)
        hwm = rss_kib(web.pid, "VmHWM") * 1024
    finally:
        stop.set()
        for t in threads:
            t.join(10)
        web.terminate()
        server.terminate()
        web.wait(10)
        server.wait(10)
    mib = lambda b: f"{b / 1048576:.1f} MiB"
    print(f"quorv-web: {args.web}")
    print(f"sessions admitted from the one host: {len(admitted) + 1} of {len(stuck) + 1} tried"
          f"{' (and 64 half requests kept open from its IPv4 address and from its /64)' if args.http else ''}")
    if args.hosts:
        print(f"sessions admitted from {args.hosts} other hosts: {others_admitted}")
    print(f"idle RSS {mib(idle_rss * 1024)}; peak RSS {mib(peak['rss'])} (VmHWM {mib(hwm)}); "
          f"peak kernel socket memory {mib(peak['kernel'])} "
          f"(at most {most_sockets} sockets held, {most_orphans} orphans)")
    print(f"peak RSS + kernel: {mib(peak['sum'])}")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--web", default=os.path.join(ROOT, "build/native/web/quorv-web"))
    parser.add_argument("--server", default=os.path.join(ROOT, "build/native/server/server"))
    parser.add_argument("--seconds", type=float, default=30)
    parser.add_argument("--http", action="store_true")
    parser.add_argument("--hosts", type=int, default=0)
    parser.add_argument("--inside", action="store_true", help=argparse.SUPPRESS)
    args = parser.parse_args()
    if args.inside:
        return inside(args)
    command = ["unshare", "-n", sys.executable, os.path.abspath(__file__), "--inside",
               "--web", os.path.abspath(args.web), "--server", os.path.abspath(args.server),
               "--seconds", str(args.seconds), "--hosts", str(args.hosts)] + (
                   ["--http"] if args.http else [])
    sys.exit(subprocess.run(command).returncode)


if __name__ == "__main__":
    main()
