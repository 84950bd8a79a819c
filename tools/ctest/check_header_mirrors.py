#!/usr/bin/env python3
"""Checks the header mirrors a build made (build/<tree>/include/<target>/).

A library's mirror holds its public headers only: none under an internal/
folder, each header of the tree in at most one library's mirror, and every
link pointing at a header that exists. Mirrors named <target>.internal and
<target>.program (a package's own headers, a program's) are not public.
"""

import argparse
import os
import sys


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--build-dir", required=True)
    args = parser.parse_args()
    farms = os.path.join(args.build_dir, "include")
    problems, owner = [], {}
    for target in sorted(os.listdir(farms)):
        if target.endswith((".internal", ".program")):
            continue
        root = os.path.join(farms, target)
        for folder, _, files in os.walk(root):
            for name in files:
                link = os.path.join(folder, name)
                header = os.path.relpath(link, root)
                if not os.path.exists(link):
                    problems.append(f"{target}: {header} points at nothing")
                if "internal" in header.split(os.sep)[:-1]:
                    problems.append(f"{target}: exports the internal header {header}")
                if header in owner:
                    problems.append(f"{header} is exported by both {owner[header]} and {target}")
                owner.setdefault(header, target)
    if problems:
        print(f"header mirror check failed ({len(problems)} problems):")
        for p in problems:
            print("  " + p)
        return 1
    print(f"header mirror check passed: {len(owner)} public headers")
    return 0


if __name__ == "__main__":
    sys.exit(main())
