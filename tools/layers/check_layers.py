#!/usr/bin/env python3
"""Keeps the project's libraries in layers.

Every library declares its layer once, where it is declared: the LAYER argument of
quor_library, quor_header_library and quor_proto_library, or quor_layer after a plain
add_library (cmake/QuorTargets.cmake). Configuring writes those declarations with each
library's package folder into quor-layers.txt; this check reads that file, the target
graph of `cmake --graphviz` made by the same configure and the include lines of every
source file, and fails on:
  - a link cycle among the project's targets;
  - a library without a LAYER, or a target of the graph that no declaration names;
  - a library that links a library of a higher layer;
  - library code that includes a header of a higher layer, or of a library its own does
    not link (directly or through what it links);
  - a package nested in the folder of another with a lower layer than that one, unless it
    is declared BELOW_PARENT (and a BELOW_PARENT package that is not below its parent); each
    folder of a library of several folders counts;
  - a source file in no declared target's folder;
  - a header of the scene's tree (Src/Diorel/) with a namespace that names no folder on its
    path, unless tools/layers/namespace-exceptions.txt states that header with that namespace
    (or one it is nested in), and a stated exception that its header no longer matches.
Test programs, fuzzers, benchmarks and tools are not held to layers: they may reach any
library. Code under tests/, fuzz/ and testing/ folders is theirs.
"""

import argparse
import os
import re
import subprocess
import sys
import tempfile
from collections import defaultdict

SOURCE_SUFFIXES = (".h", ".hpp", ".cpp", ".cc", ".c")
SKIPPED_FOLDERS = {".git", "build", ".cache", "node_modules"}
# cmake --graphviz shapes of the project's own targets (imported and plain
# external libraries are left out below).
TARGET_SHAPES = {"egg", "octagon", "doubleoctagon", "tripleoctagon", "pentagon", "hexagon"}
DECLARATIONS = "quor-layers.txt"
PROGRAM_PART = re.compile(r"(^|/)(tests|fuzz|testing)/")
INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"')
# A library's own headers: only its sources and its test programs include them.
INTERNAL_PART = re.compile(r"(^|/)internal/")


class Target:
    def __init__(self, name, kind, level, below_parent, folders, declared):
        self.name = name
        self.kind = kind
        self.level = level
        self.below_parent = below_parent
        # A library of several folders (quor_library FOLDERS) lists its package folder first.
        self.folders = folders
        self.folder = folders[0]
        self.declared = declared

    @property
    def is_library(self):
        return self.kind == "library"

    def where(self):
        return f"{self.name} (LAYER {self.level}, {self.declared})"


def read_declarations(path):
    """Targets by name, and the targets that compile each file or own each header."""
    targets, files = {}, defaultdict(set)
    with open(path, encoding="utf-8") as f:
        for raw in f:
            if raw.startswith("#") or not raw.strip():
                continue
            name, kind, level, below, folder, declared = (raw.rstrip("\n").split("\t") + [""] * 6)[:6]
            if kind in ("source", "header"):
                files[folder].add(name)
                continue
            level = int(level) if re.fullmatch(r"-?\d+", level) else None
            folders = ["" if each in ("./", "/") else each for each in folder.split(";")]
            targets[name] = Target(name, kind, level, below == "1", folders, declared or "?")
    return targets, files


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

    names = sorted({nodes[n][0] for n in nodes if own(n)})
    links = sorted({(nodes[a][0], nodes[b][0]) for a, b in edges if own(a) and own(b)})
    return names, links


def configure(args, workdir):
    os.makedirs(workdir, exist_ok=True)
    with open(os.path.join(workdir, "CMakeGraphVizOptions.cmake"), "w") as f:
        f.write("set(GRAPHVIZ_GENERATE_PER_TARGET FALSE)\nset(GRAPHVIZ_GENERATE_DEPENDERS FALSE)\n")
    dot = os.path.join(workdir, "targets.dot")
    command = [args.cmake, "-S", args.source_dir, "-B", workdir, f"--graphviz={dot}"] + args.cmake_arg
    run = subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    if run.returncode != 0:
        sys.exit(f"layer check: configuring for the target graph failed:\n{run.stdout}")
    return dot, os.path.join(workdir, DECLARATIONS)


def find_cycles(names, links):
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
    for t in names:
        if t not in index:
            strong(t)
    return result


def source_files(root):
    for folder, dirs, files in os.walk(root):
        dirs[:] = sorted(d for d in dirs if d not in SKIPPED_FOLDERS and not d.startswith("build"))
        for name in sorted(files):
            if name.endswith(SOURCE_SUFFIXES):
                yield os.path.relpath(os.path.join(folder, name), root)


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


class Owners:
    """Which targets' folder holds a file: those of the longest matching folder."""

    def __init__(self, targets):
        self.by_folder = defaultdict(list)
        for t in targets:
            for folder in t.folders:
                self.by_folder[folder].append(t)
        self.folders = sorted(self.by_folder, key=len, reverse=True)

    def folder_of(self, relpath, strictly_above=None):
        for folder in self.folders:
            if folder == strictly_above:
                continue
            if relpath.startswith(folder) and (strictly_above is None or strictly_above.startswith(folder)):
                return folder
        return None

    def of(self, relpath):
        folder = self.folder_of(relpath)
        return self.by_folder[folder] if folder is not None else []


NAMESPACE = re.compile(r"^\s*namespace\s+([A-Za-z_][\w:]*)\s*\{", re.M)
FORWARD = re.compile(r"^\s*(?:template\s*<[^<>]*>\s*)?(?:class|struct|enum class|enum)\s+\w+(?:\s*:\s*[\w:]+)?\s*;\s*$", re.M)
# Headers whose namespace must name a folder on their path, and namespaces that scope a
# file's constants or details rather than a folder's classes.
NAMESPACE_TREE = "Src/Diorel/"
NAMESPACE_SCOPES = ("Constants", "Defaults", "Limits", "Tables", "Names")


def namespace_blocks(text, prefix=""):
    """(name, body without nested namespaces) of every namespace block, nested names joined."""
    out, at = [], 0
    while True:
        m = NAMESPACE.search(text, at)
        if not m:
            return out
        depth, end = 0, m.end() - 1
        while end < len(text):
            depth += {"{": 1, "}": -1}.get(text[end], 0)
            if depth == 0:
                break
            end += 1
        body = text[m.end():end]
        name = prefix + m.group(1)
        inner = namespace_blocks(body, name + "::")
        own = body
        for _ in inner:
            n = NAMESPACE.search(own)
            if not n:
                break
            d, e = 0, n.end() - 1
            while e < len(own):
                d += {"{": 1, "}": -1}.get(own[e], 0)
                if d == 0:
                    break
                e += 1
            own = own[:n.start()] + own[e + 1:]
        out.append((name, own))
        out += inner
        at = end + 1


def namespace_mismatches(relpath, text):
    """The namespaces of the header, in order and each once, that declare more than forward
    declarations and whose first name below BV::Diorel (BV for other trees) names no folder on
    its path; empty when all do. The core's folder (Core/) counts as BV::Diorel itself."""
    folders = relpath.split("/")[:-1]
    stem = os.path.splitext(os.path.basename(relpath))[0]
    text = re.sub(r"//[^\n]*|/\*.*?\*/", "", text, flags=re.S)
    found = []
    for name, body in namespace_blocks(text):
        if not re.sub(r"^\s*using\s[^;]*;\s*$", "", FORWARD.sub("", body), flags=re.M).strip():
            continue
        parts = [p for p in name.split("::") if p]
        if parts[:1] != ["BV"]:
            continue
        rest = parts[2:] if parts[:2] == ["BV", "Diorel"] else parts[1:]
        if not rest:
            continue
        first = rest[0]
        if first in folders or first == stem or first.endswith(NAMESPACE_SCOPES) or first in ("detail", "Detail"):
            continue
        if name not in found:
            found.append(name)
    return found


def read_namespace_exceptions(path):
    """{(header, namespace): line} of the stated exceptions (one "header namespace" a line,
    # comments). A stated namespace covers the namespaces nested in it; a header off its folders
    in two unrelated namespaces has a line for each."""
    found = {}
    if path and os.path.exists(path):
        with open(path, encoding="utf-8") as f:
            for number, line in enumerate(f, 1):
                fields = line.split("#")[0].split()
                if len(fields) >= 2:
                    found[(fields[0], fields[1])] = number
    return found


def reachable(links, start):
    graph = defaultdict(set)
    for a, b in links:
        graph[a].add(b)
    seen, stack = {start}, [start]
    while stack:
        for b in graph[stack.pop()]:
            if b not in seen:
                seen.add(b)
                stack.append(b)
    return seen


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--source-dir", required=True)
    parser.add_argument("--graph", help="an existing cmake --graphviz output")
    parser.add_argument("--layers", help=f"an existing {DECLARATIONS} (with --graph)")
    parser.add_argument("--cmake", default="cmake")
    parser.add_argument("--work-dir", help="build folder for making the graph")
    parser.add_argument("--cmake-arg", action="append", default=[])
    parser.add_argument("--namespace-exceptions",
                        help="stated namespace exceptions (default: tools/layers/namespace-exceptions.txt of the tree)")
    args = parser.parse_args()
    root = os.path.abspath(args.source_dir)

    if args.graph:
        dot = args.graph
        layers = args.layers or os.path.join(os.path.dirname(os.path.abspath(args.graph)), DECLARATIONS)
    else:
        dot, layers = configure(args, args.work_dir or tempfile.mkdtemp(prefix="layer-graph-"))
    declared, listed = read_declarations(layers)
    names, links = read_graph(dot)
    problems = []
    hint = "a lower layer reaches a higher one only through a hook the higher one installs"

    # Declarations.
    for name in names:
        t = declared.get(name)
        if t is None:
            problems.append(f"target {name} declares no layer: give it LAYER n in its quor_library (or "
                            f"quor_layer({name} n) after its add_library)")
        elif t.is_library and t.level is None:
            problems.append(f"target {name} ({t.declared}) declares no LAYER: add LAYER n to its declaration")
    libraries = {n: t for n, t in declared.items() if t.is_library and t.level is not None}

    # Links.
    for cycle in find_cycles(names, links):
        problems.append("link cycle among targets: " + " <-> ".join(cycle))
    for a, b in links:
        ta, tb = libraries.get(a), libraries.get(b)
        if ta is not None and tb is not None and tb.level > ta.level:
            problems.append(f"link up: {ta.where()} -> {tb.where()}; {hint}")

    # Nesting: a package inside the folder of another is at least as high, unless declared below it.
    owners = Owners(libraries.values())
    # Each folder of a library of several folders is held to the package around it.
    for t, folder in sorted(((t, f) for t in libraries.values() for f in t.folders), key=lambda tf: tf[1]):
        parent_folder = owners.folder_of(folder, strictly_above=folder) if folder else None
        parents = [p for p in owners.by_folder.get(parent_folder, []) if p.name != t.name]
        if not parents:
            if t.below_parent and folder == t.folder:
                problems.append(f"{t.where()} declares BELOW_PARENT but its folder {folder} is in no other package")
            continue
        parent = max(parents, key=lambda p: p.level)
        if t.level < parent.level and not t.below_parent:
            problems.append(f"nested folder below its parent: {folder} {t.where()} is lower than "
                            f"{parent_folder} {parent.where()}; declare it BELOW_PARENT if it is a package of its own")
        elif t.level >= parent.level and t.below_parent:
            problems.append(f"{t.where()} declares BELOW_PARENT but is not below {parent_folder} {parent.where()}")

    # Files: a file belongs to the targets that compile it or own it as a header (their
    # package's, which their users see), else to those of the nearest declared folder.
    all_owners = Owners(declared.values())

    def holders_of(path):
        # A header also goes with the targets that compile its implementation beside it.
        stem, suffix = os.path.splitext(path)
        names = set(listed.get(path, ()))
        if suffix in (".h", ".hpp"):
            for implementation in (stem + ".cpp", stem + ".cc", stem + ".c"):
                names |= listed.get(implementation, set())
        if names:
            return [declared[n] for n in sorted(names) if n in declared]
        return all_owners.of(path)

    def libraries_of(path):
        return [t for t in holders_of(path) if t.name in libraries]

    reach = {}
    for path in source_files(root):
        holders = holders_of(path)
        if not holders:
            problems.append(f"{path} is in no target's folder: declare the target of its folder")
            continue
        # Programs and their support may reach any library.
        if PROGRAM_PART.search(path) or not all(t.is_library for t in holders):
            continue
        own = [t for t in holders if t.name in libraries]
        if not own:
            continue
        for number, header in includes_of(root, path):
            targets = libraries_of(header)
            if not targets or set(t.name for t in targets) & set(t.name for t in own):
                continue
            if INTERNAL_PART.search(header):
                problems.append(f"include of internals: {path}:{number} ({own[0].name}) includes {header}, "
                                f"an internal header of {targets[0].name}; make the header public in its "
                                f"library if others need it")
                continue
            for t in own:
                if t.name not in reach:
                    reach[t.name] = reachable(links, t.name)
            if any(h.name in reach[o.name] for o in own for h in targets):
                continue
            source, target = own[0], min(targets, key=lambda h: h.level)
            if all(h.level > o.level for o in own for h in targets):
                problems.append(f"include up: {path}:{number} ({source.where()}) includes {header} "
                                f"({target.where()}); {hint}")
            else:
                if target.name not in reach:
                    reach[target.name] = reachable(links, target.name)
                if source.name in reach[target.name]:
                    advice = f"{target.name} links {source.name}, so {source.name} reaches it only through a hook"
                else:
                    advice = f"link it in {source.declared}"
                problems.append(f"include without link: {path}:{number} ({source.name}) includes {header} "
                                f"({target.name}), which {source.name} does not link; {advice}")

    # Namespaces follow folders: a header of the scene's tree declares a namespace named after a
    # folder on its path, or is a stated exception.
    # An exception holds for its header and its namespace together: a stated header renamed into
    # another namespace off its folders fails like any other, and a line that no longer
    # matches what its header declares must leave the list.
    exceptions_path = args.namespace_exceptions or os.path.join(root, "tools", "layers", "namespace-exceptions.txt")
    exceptions = read_namespace_exceptions(exceptions_path)
    used = set()
    for path in source_files(root):
        if not path.startswith(NAMESPACE_TREE) or not path.endswith((".h", ".hpp")) or PROGRAM_PART.search(path):
            continue
        with open(os.path.join(root, path), encoding="utf-8", errors="replace") as f:
            mismatches = namespace_mismatches(path, f.read())
        for mismatch in mismatches:
            # A namespace nested in a stated one goes with it.
            covering = [(p, n) for p, n in exceptions if p == path and (mismatch == n or mismatch.startswith(n + "::"))]
            if covering:
                used.update(covering)
                continue
            stated = sorted(n for p, n in exceptions if p == path)
            but = f" (the exceptions state {', '.join(stated)} for it)" if stated else ""
            problems.append(f"namespace off its folders: {path} declares {mismatch}, which names no folder on its "
                            f"path{but}; move the class or rename the namespace (or state it in the exceptions)")
    for (path, namespace), number in sorted(exceptions.items(), key=lambda e: e[1]):
        if (path, namespace) not in used:
            problems.append(f"stale namespace exception: {os.path.relpath(exceptions_path, root)}:{number} states "
                            f"{path} {namespace}, which that header does not declare off its folders; remove "
                            f"the line")

    if problems:
        print(f"layer check failed ({len(problems)} problems):")
        for p in problems:
            print("  " + p)
        return 1
    print(f"layer check passed: {len(names)} targets, {len(links)} link edges, {len(libraries)} libraries in "
          f"{len(set(t.level for t in libraries.values()))} layers")
    return 0


if __name__ == "__main__":
    sys.exit(main())
