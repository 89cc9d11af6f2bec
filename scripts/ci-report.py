#!/usr/bin/env python3
"""The end of scripts/test-all.sh: each phase's time, then the ten slowest tests.

    ci-report.py PHASES.tsv JUNIT.xml...

PHASES.tsv holds one line per phase: name, start and end (seconds since the script began), its
outcome and the processor time its processes took (seconds; on a machine shared with other work
this says more than the time on the clock); the JUnit files are ctest's --output-junit reports,
one per ctest run.
"""
import sys
import xml.etree.ElementTree as ET
from pathlib import Path


def minutes(seconds: float) -> str:
    return f"{int(seconds) // 60}:{int(seconds) % 60:02d}"


def main() -> int:
    phases_file, *reports = sys.argv[1:]
    print("=== phases: start, time taken, processor time (background phases overlap others) ===")
    end = 0
    cpu_total = 0
    for line in Path(phases_file).read_text().splitlines():
        name, start, stop, outcome, cpu = line.split("\t")
        start, stop, cpu = int(start), int(stop), int(cpu or 0)
        end = max(end, stop)
        cpu_total += cpu
        print(f"  {minutes(start):>6} {minutes(stop - start):>6} {minutes(cpu):>6}  {name}"
              + ("" if outcome == "ok" else f"  {outcome}"))
    print(f"  total {minutes(end)}, processor time {minutes(cpu_total)}")

    timings = []
    for report in reports:
        tree = Path(report).stem
        try:
            root = ET.parse(report).getroot()
        except (ET.ParseError, OSError) as error:
            print(f"  ({report}: {error})")
            continue
        for case in root.iter("testcase"):
            timings.append((float(case.get("time", 0)), tree, case.get("name", "?")))
    timings.sort(reverse=True)
    print(f"=== the ten slowest of {len(timings)} test runs (seconds) ===")
    for seconds, tree, name in timings[:10]:
        print(f"  {seconds:7.1f}  {tree}: {name}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
