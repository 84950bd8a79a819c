#!/usr/bin/env python3
"""Fails when a README.md names something that is not there.

Every backquoted token of every README.md in the repository is read:
- a word with a "/" is a path, relative to the repository root or to the
  README's folder, and must exist ("*" and "<name>" match any name);
- a word spelled like the project's target names (snake_case, starting with
  a prefix that real targets use) must be a target of the configured build
  (--targets: one name a line, written at configure time) or a CMake
  function of cmake/;
Words that are not paths of the repository are left alone by these rules:
addresses ("lns://", "qrc:/", "https://"), absolute paths (files of the
machine), paths under the build trees ("build/...") and shell variables.

The top README must also list every test label the CMake files give (in
its paragraph that starts with "Labels"), every QUOR_ variable the scripts
(tools/*.sh, .ci/run) read and every QUOR_ cache option of the CMake files.
"""
import argparse
import os
import re
import sys
from glob import glob

SKIPPED_DIRS = {".git", "build", "node_modules"}
TOKEN = re.compile(r"`([^`\n]+)`")
FENCE = re.compile(r"^```.*?^```", re.S | re.M)
PATH_WORD = re.compile(r"^[A-Za-z0-9_.+\-/*<>@]+$")
TARGET_WORD = re.compile(r"^[a-z][a-z0-9]*(_[a-z0-9]+)+$")
SCRIPT_VARIABLE = re.compile(r"\$\{?(QUOR_[A-Z0-9_]+)")
CACHE_OPTION = re.compile(r"\b(?:option\(\s*(QUOR_[A-Z0-9_]+)|set\(\s*(QUOR_[A-Z0-9_]+)\b[^)]*\bCACHE\b)")
LABELS = re.compile(r'\bLABELS\s+("[^"]*"|[^\s)]+)')
FUNCTION = re.compile(r"^\s*(?:function|macro)\(\s*([A-Za-z0-9_]+)", re.M)


def readmes(root):
    for folder, dirs, files in os.walk(root):
        dirs[:] = sorted(d for d in dirs if d not in SKIPPED_DIRS and not d.startswith("build"))
        if "README.md" in files:
            yield os.path.join(folder, "README.md")


def is_run_time_path(word):
    """Addresses, machine paths, build trees, variables and paths under a folder the
    user gives (`<folder>/x`, `OUT_DIR/x`): not files of the repository."""
    first = word.split("/")[0]
    return ("://" in word or re.match(r"^[a-z]+:", word) is not None or word.startswith(("/", "~", "$"))
            or first in ("build", "<x>") or re.match(r"^[A-Z][A-Z0-9_]*$", first) is not None)


def is_name_with_variants(word):
    """A benchmark with its arguments (`BM_Read/0`) or a name and its numbered
    variants (`AccumJtJ2/3/4`, `Transform2D/3D`)."""
    first, *rest = word.split("/")
    return first.startswith("BM_") or all(re.match(r"^[0-9]+[A-Z]?$", part) for part in rest)


def path_exists(word, bases):
    """A path from one of <bases>; "*" and "<x>" match any name, and a path without
    an extension names its files of any extension (`Components/Camera`)."""
    pattern = word.rstrip("/").replace("<x>", "*")
    for base in bases:
        candidate = os.path.join(base, pattern)
        if glob(candidate):
            return True
        if "." not in os.path.basename(pattern) and glob(candidate + ".*"):
            return True
    return False


def check_readme(path, root, targets, functions, prefixes):
    """Paths resolve from the repository root, the README's folder and the folders
    above it, and within a list item from the folder the item starts with."""
    problems = []
    with open(path, encoding="utf-8") as f:
        text = FENCE.sub("", f.read())
    folder = os.path.dirname(path)
    bases = [root]
    while True:
        bases.append(folder)
        if os.path.samefile(folder, root):
            break
        folder = os.path.dirname(folder)
    rel = os.path.relpath(path, root)
    for item in re.split(r"\n(?=\s*(?:[-*] |\d+\. |\n))", text):
        item_bases = list(bases)
        item_tokens = TOKEN.findall(item)
        # A list item that starts with a folder names the paths after it from there
        # (or from its parent: `src/PellinCV/Core` ... `Core/Types`).
        if item_tokens and PATH_WORD.match(item_tokens[0]):
            for base in bases:
                named = os.path.join(base, item_tokens[0].rstrip("/"))
                if os.path.isdir(named):
                    item_bases += [named, os.path.dirname(named)]
                    break
        for token in item_tokens:
            for word in re.sub(r"<[^>]*>", "<x>", token).split():
                word = word.strip("\"'(),;")
                if "/" in word:
                    if is_run_time_path(word) or is_name_with_variants(word) or not PATH_WORD.match(word):
                        continue
                    if not path_exists(word, item_bases):
                        problems.append(f"{rel}: `{token}`: no such path {word!r}")
                elif TARGET_WORD.match(word) and word.split("_")[0] in prefixes:
                    if word not in targets and word not in functions:
                        problems.append(f"{rel}: `{token}`: no such target {word!r}")
    return problems


def cmake_files(root):
    for folder, dirs, files in os.walk(root):
        dirs[:] = sorted(d for d in dirs if d not in SKIPPED_DIRS and not d.startswith("build"))
        for name in sorted(files):
            if name == "CMakeLists.txt" or name.endswith(".cmake"):
                path = os.path.join(folder, name)
                with open(path, encoding="utf-8") as f:
                    # Comments dropped: they show the arguments' spelling, not labels.
                    yield path, re.sub(r"(^|\s)#.*", "", f.read())


def labels(root):
    """The test labels the CMake files give (quor_test(... LABELS ...), set_tests_properties)."""
    found = set()
    for _, text in cmake_files(root):
        for value in LABELS.findall(text):
            if "$" not in value:
                found.update(v for v in value.strip('"').split(";") if v)
    return found


def knobs(root):
    """QUOR_ variables the scripts read and QUOR_ cache options of the CMake files."""
    found = {}
    for script in sorted(glob(os.path.join(root, "tools", "*.sh")) + [os.path.join(root, ".ci", "run")]):
        if os.path.exists(script):
            with open(script, encoding="utf-8") as f:
                for name in SCRIPT_VARIABLE.findall(f.read()):
                    found.setdefault(name, os.path.relpath(script, root))
    for cmake_file, text in cmake_files(root):
        for match in CACHE_OPTION.finditer(text):
            found.setdefault(match.group(1) or match.group(2), os.path.relpath(cmake_file, root))
    return found


def check_top_readme(root, test_labels, variables):
    with open(os.path.join(root, "README.md"), encoding="utf-8") as f:
        text = f.read()
    problems = []
    paragraph = next((p for p in re.split(r"\n\s*\n", text) if p.lstrip().startswith("Labels")), "")
    listed = set(re.findall(r"[a-z][a-z0-9_-]*", paragraph))
    for label in sorted(test_labels - listed):
        problems.append(f"README.md: the label {label!r} is not in its paragraph \"Labels ...\"")
    named = set(TOKEN.findall(FENCE.sub("", text)))
    for name, where in sorted(variables.items()):
        if name not in named:
            problems.append(f"README.md: `{name}` ({where}) is not listed")
    return problems


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--source-dir", required=True)
    parser.add_argument("--targets", required=True, help="file of the build's target names, one a line")
    args = parser.parse_args()
    root = os.path.abspath(args.source_dir)
    with open(args.targets, encoding="utf-8") as f:
        targets = {line.strip() for line in f if line.strip()}
    functions = set()
    for cmake_file in glob(os.path.join(root, "cmake", "*.cmake")):
        with open(cmake_file, encoding="utf-8") as f:
            functions.update(FUNCTION.findall(f.read()))
    prefixes = {t.split("_")[0] for t in targets if "_" in t}
    problems = []
    count = 0
    for path in readmes(root):
        count += 1
        problems += check_readme(path, root, targets, functions, prefixes)
    problems += check_top_readme(root, labels(root), knobs(root))
    for problem in problems:
        print(problem)
    print(f"{count} READMEs, {len(problems)} problems")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
