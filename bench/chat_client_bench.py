#!/usr/bin/env python3
"""How quorv-chat keeps up with a busy room (see README.md, "The chat client").

plain: the real server, a raw reader (`cat` on a socket, writing a file) and
`quorv-chat --plain 127.0.0.1` writing a file; the load generator's senders then flood the
room. Compares the lines per second that each receiver writes to its file, and how far behind
the raw reader quorv-chat's last line lands.

burst: quorv-chat in interactive mode in a tmux pane; one client sends a burst of lines at
once. Times the first line sent to the last line on the screen (capture-pane, polled), beside
the time the same line takes to reach a raw reader.

Runs in a network namespace of its own (unshare -n), so it needs root. Usage:
  bench/chat_client_bench.py [--build build/native] [--runs 3] [--only plain,burst]
"""

import argparse
import os
import shutil
import socket
import statistics
import subprocess
import sys
import tempfile
import threading
import time

PORT = 8000
HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)


def log(*args):
    print(*args, file=sys.stderr, flush=True)


def wait_for(predicate, timeout, what, interval=0.01):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        if predicate():
            return
        time.sleep(interval)
    raise RuntimeError("timed out waiting for " + what)


def can_connect():
    try:
        socket.create_connection(("127.0.0.1", PORT), timeout=0.2).close()
        return True
    except OSError:
        return False


class Server:
    def __init__(self, build):
        self.proc = subprocess.Popen([os.path.join(build, "server", "server")],
                                     stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        wait_for(can_connect, 10, "the server to listen")

    def stop(self):
        self.proc.terminate()
        self.proc.wait(10)


class FileCounter:
    """Counts the load generator's chat lines ("name|#...") in a file that another process
    writes, noting when the count last grew."""

    def __init__(self, path):
        self.file = open(path, "rb")
        self.carry = b""
        self.count = 0
        self.first = None
        self.last = None

    def poll(self, now):
        data = self.file.read()
        if not data:
            return
        chunk = self.carry + data
        grown = chunk.count(b"|#")
        self.carry = chunk[-1:]
        if grown:
            self.count += grown
            self.first = self.first or now
            self.last = now


def plain_run(build, senders, lines_each, tmp):
    server = Server(build)
    procs = []
    try:
        raw_path = os.path.join(tmp, "raw.out")
        chat_path = os.path.join(tmp, "chat.out")
        sock = socket.create_connection(("127.0.0.1", PORT))
        with open(raw_path, "wb") as out:
            procs.append(subprocess.Popen(["cat"], stdin=sock.fileno(), stdout=out))
        sock.close()
        with open(chat_path, "wb") as out:
            chat = subprocess.Popen(
                [os.path.join(build, "client", "chat", "quorv-chat"), "--plain", "127.0.0.1"],
                stdin=subprocess.PIPE, stdout=out, stderr=subprocess.DEVNULL)
        procs.append(chat)
        for path in (raw_path, chat_path):
            wait_for(lambda: b"[SYSTEM]" in open(path, "rb").read(), 10, path + " to join")

        counters = [FileCounter(raw_path), FileCounter(chat_path)]
        expected = senders * lines_each
        start = time.monotonic()
        loadgen = subprocess.Popen(
            [os.path.join(build, "bench", "loadgen"), "--clients", str(senders), "--senders",
             str(senders), "--phase", "full:%d" % lines_each, "--timeout", "300"],
            stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        deadline = start + 300
        while time.monotonic() < deadline:
            now = time.monotonic()
            for c in counters:
                c.poll(now)
            if all(c.count >= expected for c in counters):
                break
            if loadgen.poll() is not None and all(c.last and now - c.last > 5 for c in counters):
                break  # nothing more is coming
            time.sleep(0.002)
        result_line = loadgen.communicate(timeout=300)[0]
        fields = dict(f.split("=", 1) for f in result_line.split() if "=" in f)
        chat.stdin.close()
        chat.wait(30)

        # Every load generator client receives every line: its deliveries per second over its
        # clients is the server's rate to one client.
        per_client = float(fields.get("p0_deliveries_per_s", 0)) / senders
        raw, mine = counters
        return {
            "expected": expected,
            "raw_lines": raw.count,
            "chat_lines": mine.count,
            "raw_rate": raw.count / (raw.last - start),
            "chat_rate": mine.count / (mine.last - start),
            "behind_ms": (mine.last - raw.last) * 1000,
            "server_rate": per_client,
            "chat_exit": chat.returncode,
        }
    finally:
        for p in procs:
            if p.poll() is None:
                p.kill()
            p.wait()
        server.stop()


def drain(sock, until, found):
    """Reads `sock` until `until` (bytes) arrives; sets found["at"] to the time it did."""
    tail = b""
    while True:
        data = sock.recv(1 << 16)
        if not data:
            return
        tail = tail[-len(until):] + data
        if until in tail:
            found["at"] = time.monotonic()
            return


def burst_run(build, lines, tmp, run):
    server = Server(build)
    # A tmux server of its own each run: one that is still going away refuses new sessions.
    tmux = ["tmux", "-S", os.path.join(tmp, "tmux-%d.sock" % run)]
    env = dict(os.environ, TERM="xterm-256color")
    try:
        chat = os.path.join(build, "client", "chat", "quorv-chat")
        subprocess.run(tmux + ["new-session", "-d", "-x", "120", "-y", "40", "-s", "bench",
                               "exec " + chat + " 127.0.0.1"], check=True, env=env)

        def screen():
            return subprocess.run(tmux + ["capture-pane", "-p", "-t", "bench"],
                                  capture_output=True, text=True, env=env).stdout

        wait_for(lambda: "connected to" in screen(), 10, "quorv-chat to connect", 0.05)

        raw = socket.create_connection(("127.0.0.1", PORT))
        sender = socket.create_connection(("127.0.0.1", PORT))
        time.sleep(0.5)  # the join lines settle before the clock starts
        payload = "".join("burst %05d the quick brown fox jumps over the lazy dog\n" % i
                          for i in range(lines)).encode()
        last = ("burst %05d" % (lines - 1)).encode()
        at_raw, echoed = {}, {}
        readers = [threading.Thread(target=drain, args=(raw, last, at_raw)),
                   # The sender reads its own echoes, or the relay would stall on it.
                   threading.Thread(target=drain, args=(sender, last, echoed))]
        for t in readers:
            t.start()
        start = time.monotonic()
        sender.sendall(payload)
        wait_for(lambda: last.decode() in screen(), 120, "the last line on the screen", 0.01)
        shown = time.monotonic()
        for t in readers:
            t.join(60)
        final = screen().rstrip("\n").split("\n")
        return {
            "screen_s": shown - start,
            "raw_s": at_raw["at"] - start,
            "behind_s": shown - at_raw["at"],
            # capture-pane drops the prompt's trailing space
            "prompt_kept": final[-1].rstrip() == ">" and last.decode() in final[-2],
        }
    finally:
        subprocess.run(tmux + ["kill-server"], capture_output=True)
        server.stop()


def median_of(runs, key):
    return statistics.median(r[key] for r in runs)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--build", default=os.path.join(ROOT, "build", "native"))
    parser.add_argument("--runs", type=int, default=3)
    parser.add_argument("--only", default="plain,burst")
    parser.add_argument("--senders", type=int, default=10)
    parser.add_argument("--lines-each", type=int, default=10000)
    parser.add_argument("--burst", type=int, default=10000)
    args = parser.parse_args()

    if os.environ.get("QUORV_CHAT_BENCH_NS") != "1":
        env = dict(os.environ, QUORV_CHAT_BENCH_NS="1")
        os.execvpe("unshare", ["unshare", "-n", sys.executable, os.path.abspath(__file__)] +
                   sys.argv[1:], env)
    subprocess.run(["ip", "link", "set", "lo", "up"], check=True)

    parts = args.only.split(",")
    tmp = tempfile.mkdtemp(prefix="quorv-chat-bench-")
    # quorv-chat keeps its source port in a state folder: this run's own, not the user's.
    os.environ["XDG_STATE_HOME"] = os.path.join(tmp, "state")
    try:
        if "plain" in parts:
            runs = []
            for i in range(args.runs):
                r = plain_run(args.build, args.senders, args.lines_each, tmp)
                log("plain run %d: %s" % (i + 1, r))
                runs.append(r)
            complete = all(r["chat_lines"] == r["expected"] == r["raw_lines"] for r in runs)
            print("## Plain mode, a busy room into a file\n")
            print("%d senders at full speed, %d lines each; %d runs, medians.\n" %
                  (args.senders, args.lines_each, args.runs))
            print("| receiver | lines/s written to its file |")
            print("|---|---|")
            print("| server's delivery rate to one client (loadgen) | %.0f |" %
                  median_of(runs, "server_rate"))
            print("| raw reader (`cat` on a socket) | %.0f |" % median_of(runs, "raw_rate"))
            print("| `quorv-chat --plain` | %.0f |" % median_of(runs, "chat_rate"))
            print("\nquorv-chat's last line after the raw reader's: %.0f ms (median); every line "
                  "in both files: %s; quorv-chat's exit status: %s\n" %
                  (median_of(runs, "behind_ms"), "yes" if complete else "NO",
                   sorted({r["chat_exit"] for r in runs})))
        if "burst" in parts:
            runs = []
            for i in range(args.runs):
                r = burst_run(args.build, args.burst, tmp, i)
                log("burst run %d: %s" % (i + 1, r))
                runs.append(r)
            print("## Interactive mode in tmux, a burst of %d lines\n" % args.burst)
            print("%d runs, medians; a 120x40 pane.\n" % args.runs)
            print("| from the first line sent to the last line | seconds |")
            print("|---|---|")
            print("| at a raw reader | %.2f |" % median_of(runs, "raw_s"))
            print("| on quorv-chat's screen | %.2f |" % median_of(runs, "screen_s"))
            print("| behind the raw reader | %.2f (worst %.2f) |" %
                  (median_of(runs, "behind_s"), max(r["behind_s"] for r in runs)))
            print("\nInput row drawn again at the bottom after every run: %s\n" %
                  ("yes" if all(r["prompt_kept"] for r in runs) else "NO"))
    finally:
        shutil.rmtree(tmp, ignore_errors=True)


if __name__ == "__main__":
    main()
