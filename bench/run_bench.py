#!/usr/bin/env python3
"""Runs the chat relay benchmark: our server, the floor relay and ncat side by side.

Each run starts one relay afresh in a network namespace of its own (see in_netns.sh) and drives
it with the load generator. The relays take turns (A B C A B C ...), several runs each, and the
table shows medians with min-max, since this machine is shared and noisy. The churn soak runs
our server alone, once, for ten minutes.

Writes bench/results/latest.md (the tables), latest.json and chart.svg. A run of some parts
only (--only) keeps the other parts' figures from the previous latest.json.

Usage: run_bench.py [--quick] [--build DIR] [--runs R] [--only room,scale,soak]
"""
import argparse
import datetime
import json
import os
import platform
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

from tool_run import run_tool

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
SENDERS = 10
BUSY_RATE = 100.0  # lines per second of a busy room
BACKGROUND_DELIVERIES = 20000.0
CONNECT_WINDOW = 8  # below ncat's listen backlog of 10: silent clients must not be dropped
PARTS = ("room", "scale", "soak")
# The plan's keys that each part's figures depend on, kept with the part when it is carried over.
PART_PLAN_KEYS = {"room": ("ns", "runs", "deliveries", "duration"),
                  "scale": ("checkpoints", "scale_runs"), "soak": ("soak",)}
# The namespace's TCP send buffers are capped in the soak, as in the suite's (soak.sh), so that
# a client that stops reading fills up within seconds instead of after megabytes.
SOAK_SNDBUF_MAX = 131072


def programs(build):
    return {
        "ours": ([os.path.join(build, "server", "server")], "quorv"),
        "floor": ([os.path.join(build, "bench", "floor_relay"), "8000"], "quorv"),
        "ncat": (["ncat", "-l", "127.0.0.1", "8000", "--chat", "-m", "6000"], "ncat"),
    }


def run_one(build, program, loadgen_args, limit_s, netns_args=()):
    command, proto = programs(build)[program]
    loadgen = os.path.join(build, "bench", "loadgen")
    args = [os.path.join(HERE, "in_netns.sh")] + list(netns_args)
    args += [loadgen, "--proto", proto] + loadgen_args + ["--"] + command
    result = run_tool(args, limit_s, "loadgen:")
    code, notes = result["exit"], result.get("notes")
    print(f"  {program:5} {' '.join(loadgen_args)}: exit {code}, {result['wall_s']} s"
          + (f"  [{notes[0]}]" if notes else ""), flush=True)
    return result


def room_args(n, plan):
    lines = max(1, plan["deliveries"] // (SENDERS * n))
    phases = [f"full:{lines}"]
    # At a fixed rate every sender sends at Poisson moments and every line is a latency sample.
    for total in (BUSY_RATE, BACKGROUND_DELIVERIES / n):
        phases.append(f"rate:{total:g}:{plan['duration']:g}")
    args = ["--clients", str(n), "--senders", str(SENDERS), "--connect-window",
            str(CONNECT_WINDOW), "--timeout", "60"]
    for phase in phases:
        args += ["--phase", phase]
    return args


def soak_args(soak):
    return ["--soak", str(soak["seconds"]), "--clients", str(soak["clients"]),
            "--rate", f"{soak['rate']:g}", "--line-bytes", str(soak["line_bytes"]),
            "--hostile", str(soak["hostile"]), "--churn", f"{soak['churn']:g}",
            "--mix", soak["mix"], "--hold", f"{soak['hold']:g}", "--stuck", str(soak["stuck"]),
            "--stuck-hold", f"{soak['stuck_hold']:g}", "--timeout", "120",
            # Waits longer than the target's 5 s, so that a slow return is measured too.
            "--recover", "30"]


def run_soak(build, soak):
    """One soak run of our server; the server's console is kept to count what it reported."""
    with tempfile.NamedTemporaryFile("r", suffix=".log") as log:
        result = run_one(build, "ours", soak_args(soak), soak["seconds"] + 300,
                         ["--sndbuf-max", str(SOAK_SNDBUF_MAX), "--server-log", log.name])
        console = log.read()
    result["server_write_timeouts"] = console.count("write timed out")
    result["server_lines_too_long"] = console.count("line too long")
    return result


def summary(values):
    values = [v for v in values if v is not None]
    if not values:
        return None
    return {"median": statistics.median(values), "min": min(values), "max": max(values),
            "runs": len(values)}


def metric(runs, key, ok_key=None):
    values = []
    for r in runs:
        if key not in r:
            continue
        if ok_key and r.get(ok_key) not in ("ok", "damaged"):
            continue
        values.append(r[key])
    return summary(values)


def fmt(s, scale=1.0, digits=0):
    if s is None:
        return "-"
    m, lo, hi = s["median"] * scale, s["min"] * scale, s["max"] * scale
    return f"{m:,.{digits}f} [{lo:,.{digits}f}-{hi:,.{digits}f}]"


def ratio(a, b):
    if a is None or b is None or b["median"] == 0:
        return None
    return a["median"] / b["median"]


def fmt_ratio(r):
    return "-" if r is None else f"{r:.2f}x"


def machine():
    model = ""
    with open("/proc/cpuinfo") as cpuinfo:
        for line in cpuinfo:
            if line.startswith("model name"):
                model = line.split(":", 1)[1].strip()
                break
    return f"{model}, {os.cpu_count()} cores, Linux {platform.release()}"


def table(rows, head):
    widths = [max(len(str(x)) for x in col) for col in zip(head, *rows)]
    line = lambda cells: "| " + " | ".join(str(c).ljust(w) for c, w in zip(cells, widths)) + " |"
    out = [line(head), "|" + "|".join("-" * (w + 2) for w in widths) + "|"]
    return "\n".join(out + [line(r) for r in rows])


def report(data, plan):
    names = ["ours", "floor", "ncat"]
    room = data.get("room", {})
    text = []
    verdicts = []
    if room:
        ns = sorted(int(n) for n in room)
        rows = []
        for n in ns:
            s = {p: metric(room[str(n)][p], "p0_deliveries_per_s", "p0_status") for p in names}
            cpu = metric(room[str(n)]["ours"], "p0_loadgen_cpu_pct")
            damaged = metric(room[str(n)]["ncat"], "p0_damaged")
            r = ratio(s["ours"], s["floor"])
            verdicts.append(("throughput >= 0.8x floor", n, r is not None and r >= 0.8))
            rows.append([n] + [fmt(s[p]) for p in names] + [fmt_ratio(r),
                        fmt_ratio(ratio(s["ours"], s["ncat"])), fmt(cpu),
                        fmt(damaged)])
        text.append(f"Throughput at full speed, deliveries/s, K = {SENDERS} senders, "
                    f"about {plan['deliveries']:,} deliveries per run; median [min-max]")
        text.append(table(rows, ["N", "ours", "floor", "ncat", "ours/floor", "ours/ncat",
                                 "loadgen CPU % (ours)", "ncat lines damaged"]))
        for phase, title in ((1, f"busy room, {BUSY_RATE:g} lines/s"),
                             (2, f"{BACKGROUND_DELIVERIES:,.0f} deliveries/s")):
            rows = []
            for n in ns:
                p50 = {p: metric(room[str(n)][p], f"p{phase}_p50_us", f"p{phase}_status")
                       for p in names}
                p99 = {p: metric(room[str(n)][p], f"p{phase}_p99_us", f"p{phase}_status")
                       for p in names}
                rf, rn = ratio(p99["ours"], p99["floor"]), ratio(p99["ours"], p99["ncat"])
                if phase == 1:
                    verdicts.append(("busy p99 <= 1.5x floor", n, rf is not None and rf <= 1.5))
                    verdicts.append(("busy p99 <= ncat / 5", n, rn is not None and rn <= 0.2))
                rows.append([n] + [f"{fmt(p50[p], 1e-3, 2)} / {fmt(p99[p], 1e-3, 2)}"
                                   for p in names] +
                            [fmt_ratio(rf), fmt_ratio(rn),
                             fmt_ratio(ratio(p99["floor"], p99["ncat"]))])
            text.append("")
            text.append(f"Latency, {title}, from send to receipt at every other client, ms, "
                        "p50 / p99; median [min-max] of the runs' percentiles")
            text.append(table(rows, ["N", "ours", "floor", "ncat", "p99 ours/floor",
                                     "p99 ours/ncat", "p99 floor/ncat"]))
        if "1000" in room:
            c = {p: metric(room["1000"][p], "connect_ms") for p in names}
            text.append("")
            text.append("1,000 clients connected, each until it received its own join, ms "
                        f"(at most {CONNECT_WINDOW} waiting at once)")
            text.append(table([[fmt(c[p]) for p in names]], names))
            r = ratio(c["ours"], c["ncat"])
            verdicts.append(("1,000 joined faster than ncat", 1000, r is not None and r < 1))
    scale = data.get("scale", {})
    if scale:
        rows = []
        for p in names:
            if p not in scale:
                continue
            runs = scale[p]
            points = plan["checkpoints"]
            rows.append([p, fmt(metric(runs, "clients")), fmt(metric(runs, "peak")),
                         fmt(metric(runs, "held"))] +
                        [fmt(metric(runs, f"kib_per_client@{c}"), 1, 1) for c in points] +
                        [fmt(metric(runs, f"connect_ms@{c}")) for c in points])
            if p == "ours":
                held = metric(runs, "held")
                top = points[-1]
                kib = metric(runs, f"kib_per_client@{top}")
                verdicts.append((f"{top:,} idle clients held", "", held is not None and
                                 held["min"] >= top))
                verdicts.append(("<= 64 KiB per idle client", top,
                                 kib is not None and kib["max"] <= 64))
        text.append("")
        text.append("Idle clients: how many were held, resident "
                    "memory per client (VmRSS growth / clients, KiB), time to connect and join")
        text.append(table(rows, ["relay", "asked for", "most joined", "held at the end"] +
                          [f"KiB/client @{c}" for c in plan["checkpoints"]] +
                          [f"ms to join {c}" for c in plan["checkpoints"]]))
    if data.get("soak"):
        text.append("")
        soak_text, soak_verdicts = soak_report(data["soak"][-1], plan["soak"])
        text.append(soak_text)
        verdicts += soak_verdicts
    if verdicts:
        text.append("")
        text.append("Targets:")
        for what, n, ok in verdicts:
            text.append(f"- {what}{' at N = ' + str(n) if n != '' else ''}: "
                        f"{'met' if ok else 'MISSED'}")
    return "\n".join(text)


def soak_report(r, soak):
    """The soak's figures as a table, and its verdicts."""
    def n(key, scale=1.0, digits=0):
        value = r.get(key)
        if not isinstance(value, (int, float)) or value < 0:
            return "-"
        return f"{value * scale:,.{digits}f}"

    def trio(what):
        return f"{n('base_' + what)} / {n('peak_' + what)} / {n('after_' + what)}"

    held_at_end = "-"
    if all(isinstance(r.get(k), (int, float)) for k in ("made_stuck", "stuck_dropped",
                                                        "stuck_kept")):
        held_at_end = f"{r['made_stuck'] - r['stuck_dropped'] - r['stuck_kept']:,.0f}"
    kinds = ", ".join(f"{k} {n('made_' + k)}"
                      for k in ("close", "reset", "half", "endless", "silent", "stuck"))
    rows = [
        ["storm", f"{soak['seconds']:,} s; {soak['clients']} well-behaved clients chatting "
                  f"{soak['rate']:g} lines/s in all, {soak['line_bytes']} bytes each"],
        ["hostile connections made", f"{n('hostile_made')} ({kinds})"],
        ["hostile connections open at once, most",
         f"{n('hostile_peak_open')} (at most {soak['hostile']:,} asked for)"],
        ["stop-reading clients dropped by the server",
         f"{n('stuck_dropped')} of {n('made_stuck')}, in {n('stuck_groups')} groups of "
         f"{soak['stuck']}; {n('stuck_kept')} still served after {soak['stuck_hold']:g} s, "
         f"{held_at_end} held when the storm ended"],
        ["endless lines cut off by the server", f"{n('endless_cut')} of {n('made_endless')}"],
        ["lines delivered to the well-behaved clients",
         f"{n('p0_delivered')} of {n('p0_expected')} ({r.get('p0_status', '-')}); "
         f"{n('hostile_relayed')} with hostile bytes"],
        ["their latency, ms, p50 / p99 / max",
         f"{n('p0_p50_us', 1e-3, 1)} / {n('p0_p99_us', 1e-3, 1)} / {n('p0_max_us', 1e-3, 1)}"],
        ["longest wait for a line at a well-behaved client, ms", n("longest_gap_ms")],
        ["server threads, idle / peak / after", trio("threads")],
        ["server descriptors, idle / peak / after", trio("fds")],
        ["server resident memory, KiB, idle / peak / after", trio("rss_kib")],
        ["back to idle after the storm, ms", n("recover_ms")],
        ["server console: writes timed out, lines too long",
         f"{n('server_write_timeouts')}, {n('server_lines_too_long')}"],
        ["server CPU, s", n("p0_server_cpu_s", 1, 1)],
    ]
    text = ("Churn soak, our server alone, one run: hostile clients cycling beside "
            "well-behaved ones\n" + table(rows, ["figure", "value"]))
    recover = r.get("recover_ms")
    # Every hostile client still open at the end leaves at once, and each leave is announced to
    # everybody left: 1,000 of them are about 500,000 writes.
    target = soak.get("recover_target_s", 5)
    verdicts = [
        ("soak: every line delivered once and in order, no hostile bytes relayed", "",
         r.get("p0_status") == "ok" and r.get("hostile_relayed") == 0),
        (f"soak: threads, descriptors and memory back to idle within {target:g} s", "",
         isinstance(recover, (int, float)) and 0 <= recover <= target * 1000),
    ]
    return text, verdicts


def chart(data, out_svg, work):
    gnuplot = shutil.which("gnuplot")
    room = data.get("room", {})
    if gnuplot is None or not room:
        print("no gnuplot or no room results: chart skipped")
        return
    names = ["ours", "floor", "ncat"]
    dat = os.path.join(work, "chart.dat")
    with open(dat, "w") as f:
        for p in names:
            f.write(f"# {p}\n")
            for n in sorted(int(n) for n in room):
                t = metric(room[str(n)][p], "p0_deliveries_per_s", "p0_status")
                l = metric(room[str(n)][p], "p1_p99_us", "p1_status")
                tm = t["median"] if t else float("nan")
                lm = l["median"] / 1000 if l else float("nan")
                f.write(f"{n} {tm} {lm}\n")
            f.write("\n\n")
    script = f"""
set terminal svg size 960,420 dynamic font 'sans,11'
set output '{out_svg}'
set multiplot layout 1,2 title 'Chat relay: ours, the floor and ncat (medians)'
set logscale x
set xlabel 'clients N'
set key top right
set grid
set title 'Throughput at full speed (K = {SENDERS})'
set ylabel 'deliveries/s'
set logscale y
set format y '%.0s%c'
plot for [i=0:2] '{dat}' index i using 1:2 with linespoints lw 2 title word('{' '.join(names)}', i+1)
set title 'p99 latency, busy room ({BUSY_RATE:g} lines/s)'
set ylabel 'ms'
set format y '%g'
plot for [i=0:2] '{dat}' index i using 1:3 with linespoints lw 2 title word('{' '.join(names)}', i+1)
unset multiplot
"""
    done = subprocess.run([gnuplot], input=script, text=True, capture_output=True)
    if done.returncode != 0:
        print("gnuplot failed: " + done.stderr)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--quick", action="store_true", help="fewer and shorter runs")
    parser.add_argument("--build", default=os.path.join(ROOT, "build", "native"))
    parser.add_argument("--runs", type=int, help="runs of each relay per measurement")
    parser.add_argument("--only", default=",".join(PARTS),
                        help="the parts to run, of " + ",".join(PARTS))
    parser.add_argument("--ns", help="comma-separated client counts of the room runs")
    parser.add_argument("--from-json", help="no runs: report on an earlier run's latest.json")
    args = parser.parse_args()
    if args.from_json:
        with open(args.from_json) as f:
            data = json.load(f)
        publish(data, data["plan"], "--quick" in data.get("flags", ""))
        return
    only = [part for part in args.only.split(",") if part]
    if not only or any(part not in PARTS for part in only):
        sys.exit(f"run_bench: --only takes some of {','.join(PARTS)}")

    # Every join is announced to all, so N idle clients cost about N*N/2 deliveries: the
    # connection-scale run is the long one, made once per relay (its figures are counts and
    # memory, not times). The floor goes only to the first checkpoint, as a memory baseline.
    # The soak: 1,000 hostile connections cycling beside 100 chatting clients for ten minutes.
    # With 1,100 connections every line is 1,100 writes, and every hostile connection costs two
    # announcements: chat and churn are kept to what the server relays with room to spare on a
    # shared machine (see README.md), and silent clients are held for minutes, so that 1,000
    # are open at once after five. Stop-reading clients come three at a time and are held long
    # enough for the write time limit to drop all three (together: a fan-out's writes share one
    # deadline); the lines are long enough to fill them within half a minute.
    plan = {"ns": [10, 100, 500, 1000], "runs": 3, "deliveries": 200_000, "duration": 4.0,
            "checkpoints": [1000, 5000], "scale_runs": 1,
            "soak": {"seconds": 600, "clients": 100, "rate": 5, "line_bytes": 800,
                     "hostile": 1000, "churn": 4,
                     "mix": "close:2,reset:2,half:2,endless:1,silent:13", "hold": 540,
                     "stuck": 3, "stuck_hold": 60, "recover_target_s": 10}}
    if args.quick:
        plan.update(ns=[10, 100, 500], runs=2, deliveries=100_000, duration=2.0,
                    checkpoints=[500, 1000])
        plan["soak"].update(seconds=120, clients=20, hostile=300, hold=100)
    if args.runs:
        plan["runs"] = args.runs
    if args.ns:
        plan["ns"] = [int(n) for n in args.ns.split(",")]
    for tool in ("unshare", "ip", "ncat"):
        if shutil.which(tool) is None:
            sys.exit(f"run_bench: {tool} is missing (apt-get install ncat iproute2 util-linux)")
    for path in (os.path.join(args.build, "server", "server"),
                 os.path.join(args.build, "bench", "loadgen"),
                 os.path.join(args.build, "bench", "floor_relay")):
        if not os.access(path, os.X_OK):
            sys.exit(f"run_bench: {path} is missing; build first (cmake --build {args.build})")

    started = datetime.datetime.now(datetime.timezone.utc)
    load_before = os.getloadavg()
    data = {"plan": plan, "started": started.isoformat(timespec="seconds"),
            "machine": machine(), "loadavg_before": load_before}
    order = ["ours", "floor", "ncat"]
    if "room" in only:
        data["room"] = {}
        for n in plan["ns"]:
            print(f"room of {n} clients", flush=True)
            runs = {p: [] for p in order}
            for r in range(plan["runs"]):
                for p in order:
                    runs[p].append(run_one(args.build, p, room_args(n, plan), 300))
            data["room"][str(n)] = runs
    if "scale" in only:
        data["scale"] = {}
        print(f"idle clients up to {plan['checkpoints'][-1]}", flush=True)
        points = ",".join(str(c) for c in plan["checkpoints"])
        for r in range(plan["scale_runs"]):
            for p in order:
                a = ["--idle", "--checkpoints",
                     str(plan["checkpoints"][0]) if p == "floor" else points,
                     "--connect-window", str(CONNECT_WINDOW), "--timeout", "20"]
                data["scale"].setdefault(p, []).append(run_one(args.build, p, a, 900))
    if "soak" in only:
        print(f"churn soak, {plan['soak']['seconds']} s", flush=True)
        data["soak"] = [run_soak(args.build, plan["soak"])]
    finished = datetime.datetime.now(datetime.timezone.utc)
    data["minutes"] = round((finished - started).total_seconds() / 60, 1)
    data["loadavg_after"] = os.getloadavg()
    data["flags"] = " ".join(sys.argv[1:])
    carry_over(data, plan, only)
    publish(data, plan, args.quick)


def carry_over(data, plan, only):
    """Keeps the parts not run this time from the previous latest.json, with their plan."""
    path = os.path.join(HERE, "results", "latest.json")
    if set(only) == set(PARTS) or not os.path.exists(path):
        return
    with open(path) as f:
        old = json.load(f)
    for part in PARTS:
        if part in only or part not in old:
            continue
        data[part] = old[part]
        for key in PART_PLAN_KEYS[part]:
            if key in old["plan"]:
                plan[key] = old["plan"][key]
        earlier = old.get("carried", {}).get(part) or {"started": old["started"],
                                                        "flags": old.get("flags", "")}
        data.setdefault("carried", {})[part] = earlier


def publish(data, plan, quick):
    out_dir = os.path.join(HERE, "results")
    os.makedirs(out_dir, exist_ok=True)
    with open(os.path.join(out_dir, "latest.json"), "w") as f:
        json.dump(data, f, indent=1)
    body = report(data, plan)
    started = datetime.datetime.fromisoformat(data["started"])
    header = (f"Run of {started:%Y-%m-%d %H:%M} UTC, {data['minutes']} minutes"
              f"{' (--quick)' if quick else ''}; {data['machine']}; load average "
              f"{data['loadavg_before'][0]:.1f} before, {data['loadavg_after'][0]:.1f} after")
    if "room" in data:
        header += f"; {plan['runs']} runs of each relay per room size, turn about"
    header += "."
    for part, earlier in data.get("carried", {}).items():
        when = datetime.datetime.fromisoformat(earlier["started"])
        header += (f" The {part} figures are kept from the run of {when:%Y-%m-%d %H:%M} UTC"
                   f"{' (' + earlier['flags'] + ')' if earlier.get('flags') else ''}.")
    results_md = header + "\n\n" + body + "\n"
    if "room" in data:
        results_md += "\n![throughput and p99 latency](chart.svg)\n"
    with open(os.path.join(out_dir, "latest.md"), "w") as f:
        f.write(results_md)
    with tempfile.TemporaryDirectory() as work:
        chart(data, os.path.join(out_dir, "chart.svg"), work)
    print()
    print(header)
    print()
    print(body)


if __name__ == "__main__":
    main()
