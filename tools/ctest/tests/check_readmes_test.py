#!/usr/bin/env python3
"""The README check on small made-up trees: what it refuses and what it leaves alone."""

import os
import subprocess
import sys
import tempfile
import textwrap
import unittest

CHECKER = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "check_readmes.py")

TOP_README = """
    # Tree

    | Variable | Effect |
    |---|---|
    | `QUOR_JOBS` | jobs |
    | `QUOR_TESTS` | tests |

    Labels come from quor_test: core, docs.
    """
FILES = {
    "CMakeLists.txt": "option(QUOR_TESTS \"tests\" ON)\n# quor_test(x LABELS ...)\n",
    "lib/CMakeLists.txt": 'quor_test(lib_tests SOURCES a.cpp LABELS "core;docs")\n',
    "lib/Widget.h": "",
    "lib/Widget.cpp": "",
    "lib/sub/Part.h": "",
    "tools/run.sh": 'jobs="${QUOR_JOBS:-1}"\n',
    "cmake/Targets.cmake": "function(quor_library name)\nendfunction()\n",
}
TARGETS = ["quor_lib", "quor_lib_tests", "quor_tool"]
# Tokens that are fine wherever a README names them.
GOOD = [
    "`lib/Widget.h`",  # from the root
    "`sub/Part.h`",  # from the README's folder (lib/)
    "`lib/Widget`",  # a file pair without its extension
    "`lib/*.h`",  # a pattern with a match
    "`lib/<name>.h`",  # a placeholder
    "`quor_lib`",  # a target
    "`quor_library`",  # a CMake function
    "`lns://lens/x`", "`https://example.org/a/b`", "`qrc:/qml/main.qml`",  # addresses
    "`/usr/share/doc/x`", "`build/<tree>/app/Resources/`", "`$HOME/x/y`",  # outside the tree
    "`<folder>/crash-<pid>.txt`", "`OUT_DIR/<label>.png`",  # under a folder the user gives
    "`BM_Read/0`", "`Transform2D/3D`",  # a benchmark's arguments, numbered variants
    "`tools/run.sh --frames 30`",  # a command
    "`show_onboarding`",  # snake_case without a target prefix
]


class ReadmeCheckTest(unittest.TestCase):
    def run_check(self, lib_readme, top_readme=TOP_README, files=None):
        with tempfile.TemporaryDirectory() as root:
            for path, text in dict(FILES, **(files or {})).items():
                os.makedirs(os.path.dirname(os.path.join(root, path)) or root, exist_ok=True)
                with open(os.path.join(root, path), "w", encoding="utf-8") as f:
                    f.write(text)
            with open(os.path.join(root, "README.md"), "w", encoding="utf-8") as f:
                f.write(textwrap.dedent(top_readme))
            with open(os.path.join(root, "lib", "README.md"), "w", encoding="utf-8") as f:
                f.write(textwrap.dedent(lib_readme))
            targets = os.path.join(root, "build-targets.txt")
            with open(targets, "w", encoding="utf-8") as f:
                f.write("\n".join(TARGETS) + "\n")
            result = subprocess.run([sys.executable, CHECKER, "--source-dir", root, "--targets", targets],
                                    stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
            return result.returncode, result.stdout

    def test_names_that_exist_or_are_not_paths_pass(self):
        status, output = self.run_check("# lib\n\n" + "\n".join(f"- {token}" for token in GOOD) + "\n")
        self.assertEqual(status, 0, output)

    def test_list_item_paths_resolve_from_the_folder_it_starts_with(self):
        status, output = self.run_check("- `lib/sub` parts (`Part.h`, `../Widget.h`)\n")
        self.assertEqual(status, 0, output)

    def test_fenced_code_is_not_read(self):
        status, output = self.run_check("```sh\necho `gone/path`\n```\n")
        self.assertEqual(status, 0, output)

    def test_missing_things_fail_with_their_names(self):
        cases = {
            "`lib/Gone.h`": "no such path 'lib/Gone.h'",
            "`sub/`, `Gone/`": "no such path 'Gone/'",
            "`lib/*.json`": "no such path 'lib/*.json'",
            "`quor_gone_tests`": "no such target 'quor_gone_tests'",
            "`tools/gone.sh --frames 30`": "no such path 'tools/gone.sh'",
        }
        for token, message in cases.items():
            with self.subTest(token=token):
                status, output = self.run_check(f"# lib\n\n{token}\n")
                self.assertEqual(status, 1, output)
                self.assertIn(message, output)

    def test_top_readme_lists_every_label_and_knob(self):
        cases = {
            "label": ({"lib/CMakeLists.txt": 'quor_test(lib_tests SOURCES a.cpp LABELS "core;extra")\n'},
                      "the label 'extra'"),
            "script variable": ({"tools/test.sh": 'dir="${QUOR_TEST_DIR:-x}"\n'}, "`QUOR_TEST_DIR` (tools/test.sh)"),
            "cache option": ({"cmake/W.cmake": 'option(QUOR_WERROR "w" ON)\n'}, "`QUOR_WERROR` (cmake/W.cmake)"),
            "cache variable": ({"CMakeLists.txt": 'set(QUOR_LINK_JOBS 0 CACHE STRING "links")\n'},
                               "`QUOR_LINK_JOBS` (CMakeLists.txt)"),
        }
        for name, (files, message) in cases.items():
            with self.subTest(name):
                status, output = self.run_check("# lib\n", files=files)
                self.assertEqual(status, 1, output)
                self.assertIn(message, output)


if __name__ == "__main__":
    unittest.main()
