#!/usr/bin/env python3
"""The layer map of the top README, made from the build's layer table (quor-layers.txt,
written by quor_write_layers at configure time).

One row a declared level, lowest first: the package folders whose libraries sit at it
(the top-level folder; in the two engine trees Src/ and src/, the folder below it), each with its number of libraries there.
The map lies between the markers BEGIN and END of the README.

  layer_map.py --layers build/gcc/quor-layers.txt --readme README.md          # check
  layer_map.py --layers build/gcc/quor-layers.txt --readme README.md --write  # rewrite
"""
import argparse
import collections
import sys

BEGIN = "<!-- layer map: tools/layers/layer_map.py writes it -->"
END = "<!-- end of layer map -->"
# The top-level folders that hold many packages are split one folder further.
SPLIT = {"Src", "src"}


def read_layers(path):
    """{level: {folder: libraries}} of the libraries with a declared level."""
    levels = collections.defaultdict(collections.Counter)
    with open(path, encoding="utf-8") as f:
        for line in f:
            if line.startswith("#") or not line.strip():
                continue
            fields = line.rstrip("\n").split("\t")
            if len(fields) < 5 or fields[1] != "library" or not fields[2]:
                continue
            # A library of several folders is placed by its package folder (the first).
            folder = fields[4].split(";")[0].strip("/")
            parts = folder.split("/")
            folder = "/".join(parts[:2] if parts[0] in SPLIT else parts[:1]) or "."
            levels[int(fields[2])][folder] += 1
    return levels


def render(levels):
    lines = [BEGIN, "", "| Layer | Package folders (libraries at that layer) |", "|---|---|"]
    for level in sorted(levels):
        folders = levels[level]
        cells = ", ".join(f"`{folder}/` {count}" for folder, count in sorted(folders.items()))
        lines.append(f"| {level} | {cells} |")
    lines += ["", END]
    return "\n".join(lines)


def split(text):
    """(before, map, after) of the README; map None when the markers are missing."""
    start = text.find(BEGIN)
    end = text.find(END)
    if start < 0 or end < start:
        return text, None, ""
    return text[:start], text[start:end + len(END)], text[end + len(END):]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--layers", required=True, help="the build's quor-layers.txt")
    parser.add_argument("--readme", required=True)
    parser.add_argument("--write", action="store_true", help="rewrite the map instead of checking it")
    args = parser.parse_args()
    wanted = render(read_layers(args.layers))
    with open(args.readme, encoding="utf-8") as f:
        text = f.read()
    before, current, after = split(text)
    if current is None:
        print(f"{args.readme}: no layer map (markers {BEGIN!r} ... {END!r})")
        return 1
    if current == wanted:
        return 0
    if args.write:
        with open(args.readme, "w", encoding="utf-8") as f:
            f.write(before + wanted + after)
        return 0
    print(f"{args.readme}: the layer map differs from the build's layer table; rewrite it with\n"
          f"  {sys.argv[0]} --layers {args.layers} --readme {args.readme} --write")
    return 1


if __name__ == "__main__":
    sys.exit(main())
