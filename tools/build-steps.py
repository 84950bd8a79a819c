#!/usr/bin/env python3
"""Prints the slowest compile and link steps of a ninja build tree's last build.

Usage: build-steps.py <build dir> [count]

The times come from <build dir>/.ninja_log (its last entry per output, so a
step that ran in an earlier build keeps its time); each output's kind comes
from the rule ninja builds it with (`ninja -t targets all`).
"""
import os
import subprocess
import sys


def read_log(path):
    """Maps each output to its last duration in milliseconds."""
    durations = {}
    with open(path, encoding="utf-8", errors="replace") as log:
        for line in log:
            if line.startswith("#"):
                continue
            fields = line.rstrip("\n").split("\t")
            if len(fields) < 4:
                continue
            try:
                start, end = int(fields[0]), int(fields[1])
            except ValueError:
                continue
            durations[fields[3]] = end - start
    return durations


def rules_of(build_dir):
    """Maps each output of the tree to the kind of step that makes it."""
    listing = subprocess.run(["ninja", "-C", build_dir, "-t", "targets", "all"], check=True,
                             stdout=subprocess.PIPE, text=True).stdout
    kinds = {}
    for line in listing.splitlines():
        output, _, rule = line.rpartition(": ")
        if "_COMPILER__" in rule:
            kinds[output] = "compile"
        elif "_EXECUTABLE_LINKER__" in rule or "_SHARED_LIBRARY_LINKER__" in rule or "_MODULE_LIBRARY_LINKER__" in rule:
            kinds[output] = "link"
    return kinds


def main():
    if len(sys.argv) < 2:
        print(__doc__.strip(), file=sys.stderr)
        return 2
    build_dir = sys.argv[1]
    count = int(sys.argv[2]) if len(sys.argv) > 2 else 20
    log = os.path.join(build_dir, ".ninja_log")
    if not os.path.exists(log):
        print(f"  no {log}")
        return 0
    durations = read_log(log)
    kinds = rules_of(build_dir)
    for kind in ("compile", "link"):
        steps = sorted(((ms, out) for out, ms in durations.items() if kinds.get(out) == kind), reverse=True)
        total = sum(ms for ms, _ in steps)
        print(f"  {len(steps)} {kind} steps, {total / 1000:.0f} s in all; the {min(count, len(steps))} slowest:")
        for ms, out in steps[:count]:
            print(f"  {ms / 1000:8.1f} s  {out}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
