#!/usr/bin/env python3
"""Runs each command of a benchmark case several times and prints one table:
the median processor time (user plus system, the program's own work), the
median wall time (which also holds the disk and the neighbours' share) and
the largest peak memory, beside the input's size where one is given.

    cpu_table.py --runs 10 --runner build/release/bin/measure_run CASES.json

CASES.json is a list of {"name", "command": [...], "input": path or null,
"prepare": [...] or null}; "prepare" runs before every run, untimed.
"""

import argparse
import json
import os
import statistics
import subprocess


def measure(runner, command, prepare):
    """CPU, user, system and wall seconds and peak KiB of one run."""
    if prepare:
        subprocess.run(prepare, check=True)
    result = subprocess.run([runner, *command], capture_output=True, text=True, check=False)
    if result.returncode != 0:
        raise SystemExit(f"failed ({result.returncode}): {' '.join(command)}\n{result.stderr}")
    user, system, wall, peak = (int(word) for word in result.stdout.split())
    return (user + system) / 1e6, user / 1e6, system / 1e6, wall / 1e6, peak


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("cases")
    parser.add_argument("--runs", type=int, default=10)
    parser.add_argument("--runner", required=True, help="the measure_run program")
    args = parser.parse_args()
    with open(args.cases, encoding="utf-8") as file:
        cases = json.load(file)

    print("| case | CPU (user+sys) | user | sys | wall | peak memory | peak / input |")
    print("|---|---|---|---|---|---|---|")
    for case in cases:
        runs = case.get("runs", args.runs)
        samples = [measure(args.runner, case["command"], case.get("prepare")) for _ in range(runs)]
        cpu, user, system, wall = (statistics.median(s[i] for s in samples) for i in range(4))
        peak_kib = max(s[4] for s in samples)
        ratio = ""
        if case.get("input"):
            ratio = f"{peak_kib * 1024 / os.path.getsize(case['input']):.2f}×"
        print(
            f"| {case['name']} | {cpu * 1000:.1f} ms | {user * 1000:.1f} ms | "
            f"{system * 1000:.1f} ms | {wall * 1000:.1f} ms | {peak_kib:,} KiB | {ratio} |",
            flush=True,
        )
    print(f"\nMedians of {args.runs} runs (fewer where a case says so); "
          "peak memory is the largest of them.")


if __name__ == "__main__":
    main()
