#!/usr/bin/env python3
"""Keeps the project's libraries in layers.

Reads the layer files (tools/layers/NN-name.txt, lowest layer first), the
target graph of `cmake --graphviz` and the include lines of every source
file, and fails on:
  - a link cycle among the project's targets;
  - a target that links, or a file that includes a header of, a target its
    entry does not list under `uses` (directly or through the targets listed);
  - an entry that uses a target of a higher layer, or a target, file or `uses`
    name no layer file knows;
  - a library include or link from one engine folder into a folder of a
    higher level (tools/layers/folders.txt, lowest first).

A layer file holds entries like

    target vistrel_lns
      files lns/
      uses vistrel_common

`files` are folders (ending in "/") or single files, relative to the source
root; a file belongs to the entry with the longest matching path. Target names
may hold shell wildcards (image_*_fuzzer).
"""

import argparse
import fnmatch
import os
import re
import shutil
import subprocess
import sys
import tempfile
from collections import defaultdict

SOURCE_SUFFIXES = (".h", ".hpp", ".cpp", ".cc", ".c")
SKIPPED_FOLDERS = {".git", "build", ".cache"}
# cmake --graphviz shapes of the project's own targets (imported and plain
# external libraries are left out below).
TARGET_SHAPES = {"egg", "octagon", "doubleoctagon", "tripleoctagon", "pentagon", "hexagon"}


class Entry:
    def __init__(self, pattern, layer_index, layer_file, line):
        self.pattern = pattern
        self.layer_index = layer_index
        self.layer_file = layer_file
        self.line = line
        self.files = []
        self.uses = []

    def matches(self, target):
        return fnmatch.fnmatchcase(target, self.pattern)


def read_layers(layers_dir):
    names = sorted(n for n in os.listdir(layers_dir) if re.match(r"^\d+-.*\.txt$", n))
    entries, problems = [], []
    for index, name in enumerate(names):
        path = os.path.join(layers_dir, name)
        current = None
        with open(path, encoding="utf-8") as f:
            for number, raw in enumerate(f, 1):
                line = raw.split("#", 1)[0].strip()
                if not line:
                    continue
                word, *rest = line.split()
                if word == "target" and len(rest) == 1:
                    current = Entry(rest[0], index, path, number)
                    entries.append(current)
                elif word in ("files", "uses") and current is not None:
                    getattr(current, word).extend(rest)
                else:
                    problems.append(f"{path}:{number}: expected 'target NAME', 'files PATH...' or 'uses TARGET...'")
    return entries, problems


def entry_of_target(entries, target):
    exact = [e for e in entries if e.pattern == target]
    if exact:
        return exact[0]
    found = [e for e in entries if e.matches(target)]
    return found[0] if found else None


def file_owner(entries, relpath):
    best, best_len = None, -1
    for e in entries:
        for f in e.files:
            hit = relpath.startswith(f) if f.endswith("/") else (relpath == f or fnmatch.fnmatchcase(relpath, f))
            if hit and len(f) > best_len:
                best, best_len = e, len(f)
    return best


def read_folders(path):
    """Engine folder -> level, from a file of folder lines, lowest first."""
    levels = {}
    if not os.path.isfile(path):
        return levels
    with open(path, encoding="utf-8") as f:
        level = 0
        for raw in f:
            line = raw.split("#", 1)[0].split()
            if line:
                for folder in line:
                    levels[folder.rstrip("/") + "/"] = level
                level += 1
    return levels


def folder_of(levels, relpath):
    best = None
    for folder in levels:
        if relpath.startswith(folder) and (best is None or len(folder) > len(best)):
            best = folder
    return best


PROGRAM_PART = re.compile(r"(^|/)(tests|fuzz|testing)/|^bench/|^tools/")


def is_library_code(relpath):
    return not PROGRAM_PART.search(relpath)


def is_program_target(name):
    return bool(re.search(r"(_tests|_fuzzer|_bench|_testing|_test_support)$|^bench_|Bench", name))


def closure(entries, start):
    """Entries reachable from `start` through `uses`, start included."""
    seen, stack = {start.pattern: start}, [start]
    while stack:
        e = stack.pop()
        for used in e.uses:
            u = entry_of_target(entries, used)
            if u is not None and u.pattern not in seen:
                seen[u.pattern] = u
                stack.append(u)
    return seen


def source_files(root):
    for folder, dirs, files in os.walk(root):
        dirs[:] = sorted(d for d in dirs if d not in SKIPPED_FOLDERS and not d.startswith("build"))
        for name in sorted(files):
            if name.endswith(SOURCE_SUFFIXES):
                yield os.path.relpath(os.path.join(folder, name), root)


INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"')


def includes_of(root, relpath):
    with open(os.path.join(root, relpath), encoding="utf-8", errors="replace") as f:
        for number, line in enumerate(f, 1):
            m = INCLUDE.match(line)
            if not m:
                continue
            name = m.group(1)
            for candidate in (os.path.join(os.path.dirname(relpath), name), name):
                candidate = os.path.normpath(candidate)
                if os.path.isfile(os.path.join(root, candidate)):
                    yield number, candidate
                    break


def read_graph(dot_path):
    nodes, edges = {}, []
    node_re = re.compile(r'^\s*"(node\d+)"\s*\[\s*label\s*=\s*"([^"]+)"\s*,\s*shape\s*=\s*(\w+)')
    edge_re = re.compile(r'^\s*"(node\d+)"\s*->\s*"(node\d+)"')
    with open(dot_path, encoding="utf-8") as f:
        for line in f:
            m = node_re.match(line)
            if m:
                nodes[m.group(1)] = (m.group(2), m.group(3))
                continue
            m = edge_re.match(line)
            if m:
                edges.append((m.group(1), m.group(2)))
    def own(node):
        label, shape = nodes[node]
        return shape in TARGET_SHAPES and "::" not in label
    targets = sorted({nodes[n][0] for n in nodes if own(n)})
    links = sorted({(nodes[a][0], nodes[b][0]) for a, b in edges if own(a) and own(b)})
    return targets, links


def make_graph(args, workdir):
    os.makedirs(workdir, exist_ok=True)
    with open(os.path.join(workdir, "CMakeGraphVizOptions.cmake"), "w") as f:
        f.write("set(GRAPHVIZ_GENERATE_PER_TARGET FALSE)\nset(GRAPHVIZ_GENERATE_DEPENDERS FALSE)\n")
    dot = os.path.join(workdir, "targets.dot")
    command = [args.cmake, "-S", args.source_dir, "-B", workdir, f"--graphviz={dot}"] + args.cmake_arg
    run = subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    if run.returncode != 0:
        sys.exit(f"layer check: configuring for the target graph failed:\n{run.stdout}")
    return dot


def find_cycles(targets, links):
    graph = defaultdict(list)
    for a, b in links:
        graph[a].append(b)
    index, low, on_stack, stack, result, counter = {}, {}, set(), [], [], [0]

    def strong(v):
        index[v] = low[v] = counter[0]
        counter[0] += 1
        stack.append(v)
        on_stack.add(v)
        for w in graph[v]:
            if w not in index:
                strong(w)
                low[v] = min(low[v], low[w])
            elif w in on_stack:
                low[v] = min(low[v], index[w])
        if low[v] == index[v]:
            component = []
            while True:
                w = stack.pop()
                on_stack.discard(w)
                component.append(w)
                if w == v:
                    break
            if len(component) > 1 or v in graph[v]:
                result.append(sorted(component))

    sys.setrecursionlimit(10000)
    for t in targets:
        if t not in index:
            strong(t)
    return result


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--source-dir", required=True)
    parser.add_argument("--layers-dir")
    parser.add_argument("--graph", help="an existing cmake --graphviz output")
    parser.add_argument("--cmake", default="cmake")
    parser.add_argument("--work-dir", help="build folder for making the graph")
    parser.add_argument("--cmake-arg", action="append", default=[])
    args = parser.parse_args()
    root = os.path.abspath(args.source_dir)
    layers_dir = args.layers_dir or os.path.join(root, "tools", "layers")

    entries, problems = read_layers(layers_dir)
    rel = lambda p: os.path.relpath(p, root)
    def where(e):
        return f"{rel(e.layer_file)}:{e.line}"

    # The layer files themselves: known names, downward uses only.
    for e in entries:
        for used in e.uses:
            u = entry_of_target(entries, used)
            if u is None:
                problems.append(f"{where(e)}: {e.pattern} uses {used}, which no layer file declares")
            elif u.layer_index > e.layer_index:
                problems.append(f"{where(e)}: {e.pattern} uses {used} of the higher layer {rel(u.layer_file)}; "
                                f"a lower layer reaches a higher one only through a hook the higher one installs")

    # Link edges.
    if args.graph:
        dot = args.graph
    else:
        workdir = args.work_dir or tempfile.mkdtemp(prefix="layer-graph-")
        dot = make_graph(args, workdir)
    targets, links = read_graph(dot)
    for t in targets:
        if entry_of_target(entries, t) is None:
            problems.append(f"target {t} is in no layer file: add an entry for it to the layer file of its package "
                            f"({rel(layers_dir)}/)")
    for cycle in find_cycles(targets, links):
        problems.append("link cycle among targets: " + " <-> ".join(cycle))
    for a, b in links:
        ea, eb = entry_of_target(entries, a), entry_of_target(entries, b)
        if ea is None or eb is None or ea is eb:
            continue
        if eb.pattern not in closure(entries, ea):
            problems.append(f"link edge not allowed: {a} -> {b}; if it is meant, add {b} to 'uses' of "
                            f"{ea.pattern} in {where(ea)} (only targets of the same or a lower layer)")

    # Include edges.
    for path in source_files(root):
        owner = file_owner(entries, path)
        if owner is None:
            problems.append(f"{path} belongs to no layer entry: add its folder to 'files' of its target's entry")
            continue
        allowed = closure(entries, owner)
        for number, header in includes_of(root, path):
            target = file_owner(entries, header)
            if target is None or target is owner or target.pattern in allowed:
                continue
            problems.append(f"include edge not allowed: {path}:{number} ({owner.pattern}) includes {header} "
                            f"({target.pattern}); if it is meant, add {target.pattern} to 'uses' of {owner.pattern} "
                            f"in {where(owner)} (only targets of the same or a lower layer)")

    # Folder levels: no library reaches up into a higher engine folder.
    levels = read_folders(os.path.join(layers_dir, "folders.txt"))
    upward = []
    if levels:
        for path in source_files(root):
            if not is_library_code(path):
                continue
            source_folder = folder_of(levels, path)
            if source_folder is None:
                continue
            for number, header in includes_of(root, path):
                header_folder = folder_of(levels, header)
                if header_folder is not None and levels[header_folder] > levels[source_folder]:
                    upward.append(f"include up: {path}:{number} ({source_folder}) includes {header} ({header_folder})")
        def target_folder(name):
            e = entry_of_target(entries, name)
            if e is None or not e.files:
                return None
            return folder_of(levels, e.files[0])
        for a, b in links:
            if is_program_target(a):
                continue
            fa, fb = target_folder(a), target_folder(b)
            if fa is not None and fb is not None and levels[fb] > levels[fa]:
                upward.append(f"link up: {a} ({fa}) -> {b} ({fb})")
        problems.extend(upward)

    if problems:
        print(f"layer check failed ({len(problems)} problems):")
        for p in problems:
            print("  " + p)
        return 1
    print(f"layer check passed: {len(targets)} targets, {len(links)} link edges, {len(entries)} layer entries")
    return 0


if __name__ == "__main__":
    sys.exit(main())
