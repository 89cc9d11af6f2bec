#!/usr/bin/env python3
"""Benchmarks quorv-web: the latency it adds, its CPU per line and its memory per idle session.

Each run starts the chat server and quorv-web afresh in a network namespace of their own
(web_in_netns.sh) and drives them with webload: 200 browser-like WebSocket sessions and 10 raw
TCP clients in one room, 100 lines/s in all from 5 raw clients and 5 pages, every line timed
at every other client by the kernel's receive stamp. Idle runs connect pages only, up to the
gateway's limit of 1,000 sessions, and read its memory on the way. Medians with min-max over
the runs, since the machine is shared and noisy.

Writes bench/results/web.md (the tables) and web.json (every run's raw figures), unless
--out names another base name. --compare PROGRAM measures another quorv-web (one built before a
change, say) in the same session, its runs alternating with the build's, so that both meet the
same load on the machine; a table then sets the two side by side.

--realtime runs the server, quorv-web and the generator under SCHED_FIFO: on a machine that other
people's compilers keep busy, the figures are then the programs' and not the queue for the CPU;
the header says so.

Usage: web_bench.py [--quick] [--build DIR] [--web PROGRAM] [--compare PROGRAM] [--runs R]
                    [--idle-runs R] [--duration S] [--realtime] [--only traffic,idle]
                    [--out NAME]
"""
import argparse
import datetime
import json
import os
import platform
import statistics
import subprocess
import sys
import time

from tool_run import run_tool

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
PAGES = 200
RAW = 10
RATE = 100.0
ADDED_P99_AIM_MS = 2.0
KIB_PER_SESSION_AIM = 64.0
PATHS = (("tt", "terminal → terminal (the server alone)"), ("tp", "terminal → page"),
         ("pt", "page → terminal"), ("pp", "page → page"))


def run_one(build, args, limit_s, web=None, realtime=False):
    command = [os.path.join(HERE, "web_in_netns.sh")] + (["--realtime"] if realtime else []) + [
               os.path.join(build, "server", "server"),
               web or os.path.join(build, "web", "quorv-web"), "--",
               os.path.join(build, "bench", "webload")] + args
    load = os.getloadavg()[0]
    result = run_tool(command, limit_s, "webload:")
    result["load_before"] = load
    code, notes = result["exit"], result.get("notes")
    print(f"  {' '.join(args)}: exit {code}, {result['wall_s']} s, load {load:.1f}"
          + (f"  [{notes[0]}]" if notes else ""), flush=True)
    return result


def summary(runs, key, scale=1.0):
    values = [r[key] * scale for r in runs if isinstance(r.get(key), (int, float))]
    if not values:
        return None
    return {"median": statistics.median(values), "min": min(values), "max": max(values),
            "runs": len(values)}


def fmt(s, digits=2):
    if s is None:
        return "-"
    return (f"{s['median']:,.{digits}f} [{s['min']:,.{digits}f}-{s['max']:,.{digits}f}]")


def table(rows, head):
    widths = [max(len(str(x)) for x in col) for col in zip(head, *rows)]
    line = lambda cells: "| " + " | ".join(str(c).ljust(w) for c, w in zip(cells, widths)) + " |"
    return "\n".join([line(head), "|" + "|".join("-" * (w + 2) for w in widths) + "|"] +
                     [line(r) for r in rows])


def machine():
    model = ""
    with open("/proc/cpuinfo") as cpuinfo:
        for line in cpuinfo:
            if line.startswith("model name"):
                model = line.split(":", 1)[1].strip()
                break
    return f"{model}, {os.cpu_count()} cores, Linux {platform.release()}"


def report(data):
    plan = data["plan"]
    text, verdicts = [], []
    traffic = data.get("traffic", [])
    if traffic:
        ok = [r for r in traffic if r.get("status") == "ok"]
        text.append(f"Runs: {len(ok)} of {len(traffic)} delivered every line to every client "
                    "once and in order.")
        text.append("")
        text.append(f"Latency, {PAGES} pages and {RAW} raw clients in one room, {RATE:g} lines/s "
                    f"({plan['senders']} senders of each kind) for {plan['duration']:g} s: from "
                    "send to arrival at every other client (the kernel's receive time), ms; "
                    "median [min-max] of the runs' percentiles")
        rows = []
        for key, name in PATHS:
            rows.append([name, fmt(summary(ok, f"{key}_p50_us", 1e-3)),
                         fmt(summary(ok, f"{key}_p99_us", 1e-3)),
                         fmt(summary(ok, f"{key}_max_us", 1e-3)),
                         fmt(summary(ok, f"{key}_samples"), 0)])
        text.append(table(rows, ["path", "p50", "p99", "max", "samples per run"]))
        text.append("")
        text.append("Added by the gateway: each path's percentile less terminal → terminal's in "
                    "the same run, ms; median [min-max] over the runs")
        rows = []
        for key, name in PATHS[1:]:
            rows.append([name, fmt(summary(ok, f"added_{key}_p50_us", 1e-3)),
                         fmt(summary(ok, f"added_{key}_p99_us", 1e-3))])
        text.append(table(rows, ["path", "added at p50", "added at p99"]))
        added = summary(ok, "added_tp_p99_us", 1e-3)
        verdicts.append((f"at most {ADDED_P99_AIM_MS:g} ms added at p99 (terminal → page, the "
                         "same line seen by a raw client and by a page)",
                         added is not None and added["median"] <= ADDED_P99_AIM_MS))
        text.append("")
        text.append("CPU while the room chats: user + system seconds of each process over the "
                    "traffic phase; per 1,000 lines delivered (quorv-web: to pages; the server: "
                    "to every client, each page's relay connection being one)")
        rows = [["quorv-web", fmt(summary(ok, "web_cpu_s")),
                 fmt(summary(ok, "web_cpu_ms_per_1000"), 1)],
                ["server", fmt(summary(ok, "server_cpu_s")),
                 fmt(summary(ok, "server_cpu_ms_per_1000"), 1)]]
        text.append(table(rows, ["process", "CPU s", "CPU ms per 1,000 lines delivered"]))
        text.append(f"The load generator used {fmt(summary(ok, 'loadgen_cpu_pct'), 0)} % of a "
                    f"core; reads without a kernel time stamp: "
                    f"{fmt(summary(ok, 'unstamped_reads'), 0)}.")
    idle = data.get("idle", [])
    text.append("")
    text.append("Memory of quorv-web (VmRSS), KiB: freshly started, and with idle sessions "
                "(growth over the fresh process / sessions); median [min-max]")
    rows = []
    if traffic:
        rows.append([f"{PAGES} (traffic runs, before chatting)",
                     fmt(summary(traffic, "web_rss_base_kib"), 0),
                     fmt(summary(traffic, "web_rss_idle_kib"), 0),
                     fmt(summary(traffic, "kib_per_session"), 1)])
    for n in plan["checkpoints"]:
        rows.append([f"{n:,} (idle runs)", fmt(summary(idle, "web_rss_base_kib"), 0),
                     fmt(summary(idle, f"web_rss_kib@{n}"), 0),
                     fmt(summary(idle, f"kib_per_session@{n}"), 1)])
    text.append(table(rows, ["sessions", "fresh", "with the sessions", "KiB per session"]))
    if traffic:
        text.append(f"After the traffic: {fmt(summary(traffic, 'web_rss_after_kib'), 0)} KiB.")
    per_session = [summary(traffic, "kib_per_session")]
    per_session += [summary(idle, f"kib_per_session@{n}") for n in plan["checkpoints"]]
    per_session = [s for s in per_session if s is not None]
    verdicts.append((f"at most {KIB_PER_SESSION_AIM:g} KiB per idle session",
                     bool(per_session) and all(s["max"] <= KIB_PER_SESSION_AIM
                                               for s in per_session)))
    text.append("")
    text.append("Aims:")
    for what, met in verdicts:
        text.append(f"- {what}: {'met' if met else 'MISSED'}")
    return "\n".join(text)


# The figures that a comparison sets side by side: (key, what, scale to the unit shown, digits).
COMPARED = (("added_tp_p50_us", "added at p50, terminal → page, ms", 1e-3, 2),
            ("added_tp_p99_us", "added at p99, terminal → page, ms", 1e-3, 2),
            ("added_pp_p99_us", "added at p99, page → page, ms", 1e-3, 2),
            ("tt_p99_us", "p99 terminal → terminal (the server alone), ms", 1e-3, 2),
            ("web_cpu_ms_per_1000", "quorv-web CPU ms per 1,000 lines delivered", 1, 1),
            ("kib_per_session", "KiB per idle session (200 pages, traffic runs)", 1, 1))


def comparison(data):
    other = data["compare"]
    rows = []
    for key, what, scale, digits in COMPARED:
        mine = summary([r for r in data.get("traffic", []) if r.get("status") == "ok"], key, scale)
        theirs = summary([r for r in other.get("traffic", []) if r.get("status") == "ok"], key,
                         scale)
        rows.append([what, fmt(theirs, digits), fmt(mine, digits)])
    for n in data["plan"]["checkpoints"]:
        key = f"kib_per_session@{n}"
        rows.append([f"KiB per idle session ({n:,} pages)", fmt(summary(other.get("idle", []), key), 1),
                     fmt(summary(data.get("idle", []), key), 1)])
    ok = sum(r.get("status") == "ok" for r in other.get("traffic", []))
    return (f"Against {other['program']} ({other['label']}), its runs alternating with the "
            f"above; {ok} of {len(other.get('traffic', []))} of its traffic runs delivered every "
            "line; median [min-max]\n" + table(rows, ["figure", other["label"], data["commit"].split()[0]]))


def commit():
    done = subprocess.run(["git", "-C", ROOT, "log", "-1", "--format=%h %s"], capture_output=True,
                          text=True)
    return done.stdout.strip()


def publish(data, out):
    out_dir = os.path.join(HERE, "results")
    with open(os.path.join(out_dir, out + ".json"), "w") as f:
        json.dump(data, f, indent=1)
    started = datetime.datetime.fromisoformat(data["started"])
    header = (f"Run of {started:%Y-%m-%d %H:%M} UTC, {data['minutes']} minutes"
              f"{' (' + data['flags'] + ')' if data['flags'] else ''}; {data['machine']}; "
              f"load average {data['loadavg_before'][0]:.1f} before, "
              f"{data['loadavg_after'][0]:.1f} after; quorv-web of {data['commit']}.")
    body = report(data)
    if "compare" in data:
        body += "\n\n" + comparison(data)
    with open(os.path.join(out_dir, out + ".md"), "w") as f:
        f.write(header + "\n\n" + body + "\n")
    print()
    print(header)
    print()
    print(body)


def flags_but_out(argv):
    """The command line for the tables' header, without where they are written."""
    kept, skip = [], False
    for a in argv:
        if skip:
            skip = False
        elif a == "--out":
            skip = True
        elif not a.startswith("--out="):
            kept.append(a)
    return kept


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--quick", action="store_true", help="fewer and shorter runs")
    parser.add_argument("--build", default=os.path.join(ROOT, "build", "native"))
    parser.add_argument("--runs", type=int, help="traffic runs")
    parser.add_argument("--idle-runs", type=int, help="idle runs")
    parser.add_argument("--duration", type=float, help="seconds of chat in each traffic run")
    parser.add_argument("--web", help="another quorv-web to measure (default: the build's)")
    parser.add_argument("--compare", help="a second quorv-web, measured in alternation")
    parser.add_argument("--compare-label", default="compared",
                        help="what the second one is, for the table (e.g. a commit)")
    parser.add_argument("--realtime", action="store_true",
                        help="the server, quorv-web and webload under SCHED_FIFO (a busy machine)")
    parser.add_argument("--only", default="traffic,idle")
    parser.add_argument("--out", default="web", help="results/OUT.md and results/OUT.json")
    parser.add_argument("--from-json", help="no runs: report on an earlier run's JSON")
    args = parser.parse_args()
    if args.from_json:
        with open(args.from_json) as f:
            publish(json.load(f), args.out)
        return
    plan = {"runs": 5, "idle_runs": 3, "duration": 20.0, "senders": 5,
            "checkpoints": [200, 1000]}
    if args.quick:
        plan.update(runs=2, idle_runs=1, duration=8.0, checkpoints=[200, 500])
    for key in ("runs", "idle_runs", "duration"):
        if getattr(args, key) is not None:
            plan[key] = getattr(args, key)
    only = args.only.split(",")
    for path in ("server/server", "web/quorv-web", "bench/webload"):
        if not os.access(os.path.join(args.build, path), os.X_OK):
            sys.exit(f"web_bench: {args.build}/{path} is missing; build first")

    started = datetime.datetime.now(datetime.timezone.utc)
    data = {"plan": plan, "started": started.isoformat(timespec="seconds"), "machine": machine(),
            "loadavg_before": os.getloadavg(),
            "commit": args.web if args.web else commit(),
            "flags": " ".join(flags_but_out(sys.argv[1:]))}
    other = None
    if args.compare:
        other = {"program": args.compare, "label": args.compare_label}
        data["compare"] = other

    def alternate(kind, count, run_args, limit_s):
        mine, theirs = [], []
        for _ in range(count):
            mine.append(run_one(args.build, run_args, limit_s, args.web, args.realtime))
            if other:
                theirs.append(run_one(args.build, run_args, limit_s, args.compare, args.realtime))
        data[kind] = mine
        if other:
            other[kind] = theirs

    if "traffic" in only:
        print(f"{plan['runs']} traffic runs{' of each' if other else ''}", flush=True)
        traffic_args = ["--pages", str(PAGES), "--raw", str(RAW), "--page-senders",
                        str(plan["senders"]), "--raw-senders", str(plan["senders"]), "--rate",
                        f"{RATE:g}", "--duration", f"{plan['duration']:g}", "--timeout", "60"]
        alternate("traffic", plan["runs"], traffic_args, plan["duration"] + 180)
    if "idle" in only:
        print(f"{plan['idle_runs']} idle runs{' of each' if other else ''}", flush=True)
        idle_args = ["--idle", ",".join(str(n) for n in plan["checkpoints"]), "--timeout", "60"]
        alternate("idle", plan["idle_runs"], idle_args, 300)
    data["minutes"] = round((datetime.datetime.now(datetime.timezone.utc) - started)
                            .total_seconds() / 60, 1)
    data["loadavg_after"] = os.getloadavg()
    publish(data, args.out)


if __name__ == "__main__":
    main()
