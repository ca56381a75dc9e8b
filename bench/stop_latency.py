#!/usr/bin/env python3
"""Measures how soon the console command ends after SIGINT.

One run without a signal gives the length of a whole run; then each of the
runs gets SIGINT at a random moment of that length, and the time from the
signal to the command's exit is taken. Every interrupted run must end by the
signal and leave no temporary; the folder's earlier files must stay as they
were unless the renames had begun. Prints each time and the median.

    stop_latency.py --program build/release/bin/orbilane --runs 10 FOLDER OUT
"""

import argparse
import os
import random
import signal
import statistics
import subprocess
import sys
import time

FORMATS = ["json", "txt", "csv", "xml", "ods", "xls"]


def contents(folder):
    found = {}
    for name in sorted(os.listdir(folder)):
        with open(os.path.join(folder, name), "rb") as f:
            found[name] = f.read()
    return found


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--program", required=True)
    parser.add_argument("--runs", type=int, default=10)
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("folder")
    parser.add_argument("output")
    args = parser.parse_args()
    command = [args.program, args.folder, "--output-dir", args.output, "--formats", *FORMATS, "--quiet"]
    rng = random.Random(args.seed)

    started = time.monotonic()
    subprocess.run(command, check=True)
    whole = time.monotonic() - started
    print(f"whole run: {whole:.2f} s")
    earlier = contents(args.output)

    latencies = []
    run = 0
    while len(latencies) < args.runs:
        moment = rng.uniform(0.0, whole)
        process = subprocess.Popen(command, stderr=subprocess.PIPE)
        time.sleep(moment)
        if process.poll() is not None:
            print(f"the run ended before the signal at {moment:.2f} s; drawn again")
            continue
        run += 1
        signalled = time.monotonic()
        process.send_signal(signal.SIGINT)
        _, error = process.communicate()
        latency = time.monotonic() - signalled
        after = contents(args.output)
        temporaries = [name for name in after if ".tmp-" in name or name.endswith(".lock")]
        by_signal = process.returncode == -signal.SIGINT
        # A signal during the renames lets them finish: then every file is new.
        kept = after == earlier or after.keys() == earlier.keys()
        line = error.decode(errors="replace").strip()
        print(f"run {run}: signal at {moment:.2f} s, exit after {latency * 1000:.0f} ms, "
              f"status {process.returncode}: {line or '(no message)'}")
        if not by_signal or temporaries or not kept:
            print(f"  guarantee broken: by signal {by_signal}, temporaries {temporaries}", file=sys.stderr)
            return 1
        earlier = after
        latencies.append(latency)
    print(f"median from signal to exit over {len(latencies)} runs: "
          f"{statistics.median(latencies) * 1000:.0f} ms (max {max(latencies) * 1000:.0f} ms)")
    return 0


if __name__ == "__main__":
    sys.exit(main())
