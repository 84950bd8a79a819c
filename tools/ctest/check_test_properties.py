#!/usr/bin/env python3
"""Fails when a test of the build has no TIMEOUT or no label, or a label that
is a test property's name (a property list that lost a value on the way), or
when a benchmark's smoke run lacks its smoke setting (its environment set again
elsewhere, replacing it: the benchmark then runs whole)."""
import argparse
import json
import subprocess
import sys

PROPERTY_NAMES = {"TIMEOUT", "LABELS", "WORKING_DIRECTORY", "SKIP_REGULAR_EXPRESSION", "DISABLED", "ENVIRONMENT"}
SMOKE_PREFIX = "bench_smoke."
SMOKE_SETTING = "QUOR_BENCH_SMOKE=1"


def problems_of(tests):
    """The problems of a `ctest --show-only=json-v1` listing's tests, a line each."""
    problems = []
    for test in tests:
        properties = {p["name"]: p["value"] for p in test.get("properties", [])}
        labels = properties.get("LABELS", [])
        if not properties.get("TIMEOUT"):
            problems.append(f"{test['name']}: no TIMEOUT")
        if not labels:
            problems.append(f"{test['name']}: no label")
        for label in labels:
            if label in PROPERTY_NAMES:
                problems.append(f"{test['name']}: label {label!r} is a property's name")
        if test["name"].startswith(SMOKE_PREFIX) and SMOKE_SETTING not in properties.get("ENVIRONMENT", []):
            problems.append(f"{test['name']}: no {SMOKE_SETTING} in its ENVIRONMENT (quor_bench's ENVIRONMENT adds to it)")
    return problems


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--ctest", required=True)
    parser.add_argument("--build-dir", required=True)
    args = parser.parse_args()
    listing = subprocess.run([args.ctest, "--show-only=json-v1"], cwd=args.build_dir, check=True,
                             stdout=subprocess.PIPE, text=True).stdout
    tests = json.loads(listing)["tests"]
    problems = problems_of(tests)
    for problem in problems:
        print(problem)
    print(f"{len(tests)} tests, {len(problems)} problems")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
