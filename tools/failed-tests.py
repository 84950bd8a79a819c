#!/usr/bin/env python3
"""Prints the tests a ctest run's output lists as failed, each with the end of its output.

Usage: failed-tests.py <run name> <ctest log> [lines]

The log is ctest's with --output-on-failure: a test's output follows its result line,
up to the next test's start or result. A shortened copy of the whole output (CI's)
still shows this summary, which comes last.
"""
import re
import sys

RESULT = re.compile(r"^\s*\d+/\d+ Test\s+#(\d+): ")
START = re.compile(r"^\s+Start\s+\d+: ")


def main():
    run, path = sys.argv[1], sys.argv[2]
    keep = int(sys.argv[3]) if len(sys.argv) > 3 else 15
    with open(path, encoding="utf-8", errors="replace") as log:
        lines = log.read().splitlines()
    failed = []
    if "The following tests FAILED:" in lines:
        for line in lines[lines.index("The following tests FAILED:") + 1:]:
            if not line.startswith("\t"):
                break
            failed.append(line.strip())
    outputs = {}
    number = None
    for line in lines:
        result = RESULT.match(line)
        if result:
            number = result.group(1) if "***" in line or "Failed" in line else None
            if number:
                outputs[number] = []
        elif START.match(line) or line.startswith("The following tests"):
            number = None
        elif number:
            outputs[number].append(line)
    for entry in failed:
        print(f"  {run}: {entry}")
        for line in outputs.get(entry.split(" ", 1)[0], [])[-keep:]:
            print(f"      {line[:200]}")


if __name__ == "__main__":
    main()
