#!/usr/bin/env python3
"""The layer check on small made-up trees: what it refuses and what it names."""

import os
import subprocess
import sys
import tempfile
import textwrap
import unittest

CHECKER = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "check_layers.py")

LAYERS = {
    "10-low.txt": """
        target low
          files low/
        """,
    "20-high.txt": """
        target high
          files high/
          uses low
        target high_tests
          files high/tests/
          uses high
        """,
}
SOURCES = {
    "low/Low.h": "#pragma once\n",
    "low/Low.cpp": '#include "low/Low.h"\n#include <vector>\n',
    "high/High.cpp": '#include "high/High.h"\n#include "low/Low.h"\n',
    "high/High.h": "#pragma once\n",
    "high/tests/HighTests.cpp": '#include "high/High.h"\n#include "low/Low.h"\n',
}
NODES = {"low": "octagon", "high": "octagon", "high_tests": "egg", "GTest::gtest": "octagon", "pthread": "septagon"}
EDGES = [("high", "low"), ("high_tests", "high"), ("high_tests", "GTest::gtest"), ("low", "pthread")]


def dot(nodes, edges):
    ids = {name: f"node{i}" for i, name in enumerate(nodes)}
    lines = ['digraph "Quor" {']
    lines += [f'    "{ids[n]}" [ label = "{n}", shape = {shape} ];' for n, shape in nodes.items()]
    lines += [f'    "{ids[a]}" -> "{ids[b]}" // {a} -> {b}' for a, b in edges]
    return "\n".join(lines + ["}"]) + "\n"


class LayerCheck(unittest.TestCase):
    def run_check(self, layers=None, sources=None, nodes=None, edges=None):
        with tempfile.TemporaryDirectory() as root:
            for name, text in (layers or LAYERS).items():
                os.makedirs(os.path.join(root, "tools", "layers"), exist_ok=True)
                with open(os.path.join(root, "tools", "layers", name), "w") as f:
                    f.write(textwrap.dedent(text))
            for path, text in (sources or SOURCES).items():
                os.makedirs(os.path.dirname(os.path.join(root, path)), exist_ok=True)
                with open(os.path.join(root, path), "w") as f:
                    f.write(text)
            graph = os.path.join(root, "targets.dot")
            with open(graph, "w") as f:
                f.write(dot(nodes or NODES, EDGES if edges is None else edges))
            run = subprocess.run([sys.executable, CHECKER, "--source-dir", root, "--graph", graph],
                                 stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
            return run.returncode, run.stdout

    def test_a_tree_that_keeps_its_layers_passes(self):
        code, out = self.run_check()
        self.assertEqual(code, 0, out)
        self.assertIn("3 targets", out)  # imported and plain external libraries are not the project's

    def test_a_link_cycle_is_refused(self):
        code, out = self.run_check(edges=EDGES + [("low", "high")])
        self.assertEqual(code, 1)
        self.assertIn("link cycle among targets: high <-> low", out)

    def test_an_upward_link_names_the_edge_and_the_file_to_edit(self):
        code, out = self.run_check(edges=[("low", "high")])
        self.assertEqual(code, 1)
        self.assertIn("link edge not allowed: low -> high", out)
        self.assertIn(os.path.join("tools", "layers", "10-low.txt") + ":2", out)

    def test_an_upward_include_names_the_file_the_header_and_the_targets(self):
        sources = dict(SOURCES)
        sources["low/Low.cpp"] = '#include "low/Low.h"\n#include "high/High.h"\n'
        code, out = self.run_check(sources=sources)
        self.assertEqual(code, 1)
        self.assertIn("low/Low.cpp:2 (low) includes high/High.h (high)", out)
        self.assertIn("add high to 'uses' of low", out)

    def test_a_relative_include_is_resolved_from_the_including_folder(self):
        sources = dict(SOURCES)
        sources["low/Low.cpp"] = '#include "../high/High.h"\n'
        code, out = self.run_check(sources=sources)
        self.assertEqual(code, 1)
        self.assertIn("includes high/High.h (high)", out)

    def test_uses_of_a_higher_layer_and_unknown_names_are_refused(self):
        layers = dict(LAYERS)
        layers["10-low.txt"] = """
            target low
              files low/
              uses high missing
            """
        code, out = self.run_check(layers=layers, edges=[])
        self.assertEqual(code, 1)
        self.assertIn("low uses high of the higher layer", out)
        self.assertIn("low uses missing, which no layer file declares", out)

    def test_targets_and_files_outside_every_entry_are_refused(self):
        sources = dict(SOURCES)
        sources["stray/Stray.cpp"] = "int stray;\n"
        nodes = dict(NODES)
        nodes["newcomer"] = "octagon"
        code, out = self.run_check(sources=sources, nodes=nodes)
        self.assertEqual(code, 1)
        self.assertIn("target newcomer is in no layer file", out)
        self.assertIn("stray/Stray.cpp belongs to no layer entry", out)

    def test_the_longest_matching_path_owns_a_file(self):
        # high/tests/ belongs to high_tests, which may include what high uses.
        code, out = self.run_check()
        self.assertEqual(code, 0, out)
        sources = dict(SOURCES)
        sources["low/tests/LowTests.cpp"] = '#include "high/High.h"\n'
        code, out = self.run_check(sources=sources)
        self.assertIn("low/tests/LowTests.cpp:1 (low) includes high/High.h", out)

    def test_a_library_in_a_lower_folder_may_not_reach_a_higher_folder(self):
        # "mid" keeps the layer rule (its entry is in the high layer) but lives
        # in the low folder; its test program may reach anywhere.
        layers = dict(LAYERS)
        layers["20-high.txt"] += """
            target mid
              files low/mid/
              uses high
            target mid_tests
              files low/mid/tests/
              uses mid
            """
        layers["folders.txt"] = "low\nhigh\n"
        sources = dict(SOURCES)
        sources["low/mid/Mid.cpp"] = '#include "high/High.h"\n'
        sources["low/mid/tests/MidTests.cpp"] = '#include "high/High.h"\n'
        nodes = dict(NODES, mid="octagon", mid_tests="egg")
        code, out = self.run_check(layers=layers, sources=sources, nodes=nodes,
                                   edges=EDGES + [("mid", "high"), ("mid_tests", "mid"), ("mid_tests", "high")])
        self.assertEqual(code, 1)
        self.assertIn("include up: low/mid/Mid.cpp:1 (low/) includes high/High.h (high/)", out)
        self.assertIn("link up: mid (low/) -> high (high/)", out)
        self.assertNotIn("MidTests.cpp", out)
        self.assertNotIn("mid_tests", out)
        layers["folders.txt"] = "low high\n"
        code, out = self.run_check(layers=layers, sources=sources, nodes=nodes,
                                   edges=EDGES + [("mid", "high"), ("mid_tests", "mid")])
        self.assertEqual(code, 0, out)


if __name__ == "__main__":
    unittest.main()
