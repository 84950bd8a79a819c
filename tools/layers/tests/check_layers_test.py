#!/usr/bin/env python3
"""The layer check on small made-up trees: what it refuses and what it names."""

import os
import subprocess
import sys
import tempfile
import unittest

CHECKER = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "check_layers.py")

# name -> (kind, level, BELOW_PARENT, folder); what quor_write_layers writes.
TARGETS = {
    "low": ("library", "10", False, "low/"),
    "high": ("library", "20", False, "high/"),
    "high_tests": ("program", "", False, "high/"),
}
FILES = {
    "low": ["source low/Low.cpp", "header low/Low.h"],
    "high": ["source high/High.cpp", "header high/High.h"],
    "high_tests": ["source high/tests/HighTests.cpp"],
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


def declarations(targets, files):
    lines = ["# target\tkind\tlevel\tbelow_parent\tfolder\tdeclared"]
    for name, (kind, level, below, folder) in targets.items():
        lines.append(f"{name}\t{kind}\t{level}\t{int(below)}\t{folder}\t{folder}CMakeLists.txt")
    for name, entries in files.items():
        for entry in entries:
            kind, path = entry.split()
            lines.append(f"{name}\t{kind}\t\t0\t{path}\t")
    return "\n".join(lines) + "\n"


class LayerCheck(unittest.TestCase):
    def run_check(self, targets=None, files=None, sources=None, nodes=None, edges=None):
        with tempfile.TemporaryDirectory() as root:
            for path, text in (sources or SOURCES).items():
                os.makedirs(os.path.dirname(os.path.join(root, path)), exist_ok=True)
                with open(os.path.join(root, path), "w") as f:
                    f.write(text)
            graph = os.path.join(root, "build", "targets.dot")
            os.makedirs(os.path.dirname(graph))
            with open(graph, "w") as f:
                f.write(dot(nodes or NODES, EDGES if edges is None else edges))
            with open(os.path.join(root, "build", "quor-layers.txt"), "w") as f:
                f.write(declarations(targets or TARGETS, FILES if files is None else files))
            run = subprocess.run([sys.executable, CHECKER, "--source-dir", root, "--graph", graph],
                                 stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
            return run.returncode, run.stdout

    def test_a_tree_that_keeps_its_layers_passes(self):
        code, out = self.run_check()
        self.assertEqual(code, 0, out)
        self.assertIn("3 targets", out)  # imported and plain external libraries are not the project's
        self.assertIn("2 libraries in 2 layers", out)

    def test_an_include_of_another_librarys_internals_is_refused(self):
        # Even from above and with the link: internal headers are their library's own.
        files = dict(FILES, low=FILES["low"] + ["header low/internal/Detail.h"])
        sources = dict(SOURCES, **{"low/internal/Detail.h": "#pragma once\n",
                                   "low/Low.cpp": '#include "low/Low.h"\n#include "low/internal/Detail.h"\n',
                                   "high/High.cpp": '#include "high/High.h"\n#include "low/internal/Detail.h"\n'})
        code, out = self.run_check(files=files, sources=sources)
        self.assertEqual(code, 1, out)
        self.assertIn("include of internals: high/High.cpp:2 (high) includes low/internal/Detail.h", out)
        self.assertNotIn("low/Low.cpp", out)  # its own sources may
        self.assertNotIn("HighTests", out)  # and so may test programs

    def test_a_namespace_naming_no_folder_is_refused_unless_stated(self):
        targets = dict(TARGETS, scene=("library", "10", False, "Src/Diorel/"))
        files = dict(FILES, scene=["header Src/Diorel/Core/Scene.h", "header Src/Diorel/Lights/Lamp.h"])
        sources = dict(SOURCES, **{
            # The core's folder counts as BV::Diorel; forward declarations say nothing.
            "Src/Diorel/Core/Scene.h": "namespace BV::Diorel::Lights {\nclass Lamp;\n}\n"
                                       "namespace BV::Duk {\ntemplate <typename T>\nstruct Holder;\n}\n"
                                       "namespace BV::Diorel {\nclass Scene {};\n}\n",
            "Src/Diorel/Lights/Lamp.h": "namespace BV::Diorel::Shading {\nclass Lamp {};\n}\n",
        })
        code, out = self.run_check(targets=targets, files=files, sources=sources)
        self.assertEqual(code, 1, out)
        self.assertIn("namespace off its folders: Src/Diorel/Lights/Lamp.h declares BV::Diorel::Shading", out)
        self.assertNotIn("Core/Scene.h", out)
        stated = dict(sources, **{"tools/layers/namespace-exceptions.txt":
                                  "# stated\nSrc/Diorel/Lights/Lamp.h BV::Diorel::Shading\n"})
        code, out = self.run_check(targets=targets, files=files, sources=stated)
        self.assertEqual(code, 0, out)

    def test_a_namespace_exception_holds_for_its_header_and_its_namespace_together(self):
        targets = dict(TARGETS, scene=("library", "10", False, "Src/Diorel/"))
        files = dict(FILES, scene=["header Src/Diorel/Lights/Lamp.h"])
        exceptions = {"tools/layers/namespace-exceptions.txt": "Src/Diorel/Lights/Lamp.h BV::Diorel::Shading\n"}

        def check(lamp, stated=exceptions):
            return self.run_check(targets=targets, files=files,
                                  sources=dict(SOURCES, **stated, **{"Src/Diorel/Lights/Lamp.h": lamp}))

        # The stated namespace and the namespaces nested in it pass.
        code, out = check("namespace BV::Diorel::Shading {\nclass Lamp {};\n"
                          "namespace LampDetails {\nconstexpr int SIDES = 4;\n}\n}\n")
        self.assertEqual(code, 0, out)
        # The listed header renamed into another namespace off its folders fails, naming both.
        code, out = check("namespace BV::Diorel::Lighting {\nclass Lamp {};\n}\n")
        self.assertEqual(code, 1, out)
        self.assertIn("namespace off its folders: Src/Diorel/Lights/Lamp.h declares BV::Diorel::Lighting", out)
        self.assertIn("the exceptions state BV::Diorel::Shading for it", out)
        # So does a second such namespace beside the stated one, until it is stated too.
        both = "namespace BV::Diorel::Shading {\nclass Lamp {};\n}\nnamespace BV::Diorel::Glow {\nclass Halo {};\n}\n"
        code, out = check(both)
        self.assertEqual(code, 1, out)
        self.assertIn("Src/Diorel/Lights/Lamp.h declares BV::Diorel::Glow", out)
        self.assertNotIn("declares BV::Diorel::Shading", out)
        two_lines = {"tools/layers/namespace-exceptions.txt":
                     "Src/Diorel/Lights/Lamp.h BV::Diorel::Shading\nSrc/Diorel/Lights/Lamp.h BV::Diorel::Glow\n"}
        code, out = check(both, two_lines)
        self.assertEqual(code, 0, out)
        # A line its header no longer matches (renamed into a folder's namespace, or moved) must go.
        code, out = check("namespace BV::Diorel::Lights {\nclass Lamp {};\n}\n")
        self.assertEqual(code, 1, out)
        self.assertIn("stale namespace exception: tools/layers/namespace-exceptions.txt:1 states "
                      "Src/Diorel/Lights/Lamp.h BV::Diorel::Shading", out)

    def test_a_link_cycle_is_refused(self):
        code, out = self.run_check(edges=EDGES + [("low", "high")])
        self.assertEqual(code, 1)
        self.assertIn("link cycle among targets: high <-> low", out)

    def test_an_upward_link_names_both_layers_and_declarations(self):
        code, out = self.run_check(edges=[("low", "high")])
        self.assertEqual(code, 1)
        self.assertIn("link up: low (LAYER 10, low/CMakeLists.txt) -> high (LAYER 20, high/CMakeLists.txt)", out)

    def test_an_upward_include_names_the_file_the_header_and_the_targets(self):
        sources = dict(SOURCES)
        sources["low/Low.cpp"] = '#include "low/Low.h"\n#include "high/High.h"\n'
        code, out = self.run_check(sources=sources)
        self.assertEqual(code, 1)
        self.assertIn("include up: low/Low.cpp:2 (low (LAYER 10, low/CMakeLists.txt)) includes high/High.h "
                      "(high (LAYER 20, high/CMakeLists.txt))", out)

    def test_a_relative_include_is_resolved_from_the_including_folder(self):
        sources = dict(SOURCES)
        sources["low/Low.cpp"] = '#include "../high/High.h"\n'
        code, out = self.run_check(sources=sources)
        self.assertEqual(code, 1)
        self.assertIn("includes high/High.h (high", out)

    def test_an_include_of_a_library_that_is_not_linked_is_refused_even_at_the_same_layer(self):
        targets = dict(TARGETS, side=("library", "10", False, "side/"))
        files = dict(FILES, side=["source side/Side.cpp", "header side/Side.h"])
        sources = dict(SOURCES, **{"side/Side.h": "#pragma once\n", "side/Side.cpp": '#include "side/Side.h"\n'})
        sources["low/Low.cpp"] = '#include "side/Side.h"\n'
        nodes = dict(NODES, side="octagon")
        code, out = self.run_check(targets=targets, files=files, sources=sources, nodes=nodes)
        self.assertEqual(code, 1)
        self.assertIn("include without link: low/Low.cpp:1 (low) includes side/Side.h (side), which low does not "
                      "link; link it in low/CMakeLists.txt", out)
        code, out = self.run_check(targets=targets, files=files, sources=sources, nodes=nodes,
                                   edges=EDGES + [("low", "side")])
        self.assertEqual(code, 0, out)

    def test_undeclared_layers_targets_and_files_are_refused(self):
        targets = dict(TARGETS)
        targets["low"] = ("library", "", False, "low/")
        sources = dict(SOURCES)
        sources["stray/Stray.cpp"] = "int stray;\n"
        nodes = dict(NODES, newcomer="octagon")
        code, out = self.run_check(targets=targets, sources=sources, nodes=nodes)
        self.assertEqual(code, 1)
        self.assertIn("target low (low/CMakeLists.txt) declares no LAYER", out)
        self.assertIn("target newcomer declares no layer", out)
        self.assertIn("stray/Stray.cpp is in no target's folder", out)

    def test_programs_and_their_folders_may_reach_any_library(self):
        sources = dict(SOURCES)
        sources["low/tests/LowTests.cpp"] = '#include "high/High.h"\n'
        code, out = self.run_check(sources=sources)
        self.assertEqual(code, 0, out)

    def test_a_header_goes_with_the_library_that_compiles_it(self):
        # high compiles low/Shared.cpp, so low/Shared.h may include what high links.
        files = dict(FILES)
        files["high"] = FILES["high"] + ["source low/Shared.cpp"]
        sources = dict(SOURCES, **{"low/Shared.h": '#include "high/High.h"\n', "low/Shared.cpp": '#include "low/Shared.h"\n'})
        code, out = self.run_check(files=files, sources=sources)
        self.assertEqual(code, 0, out)
        files["high"] = FILES["high"]
        files["low"] = FILES["low"] + ["source low/Shared.cpp"]
        code, out = self.run_check(files=files, sources=sources)
        self.assertEqual(code, 1)
        self.assertIn("include up: low/Shared.h:1", out)

    def test_a_nested_package_is_at_least_as_high_as_its_parent_unless_declared_below_it(self):
        targets = dict(TARGETS, mid=("library", "5", False, "high/mid/"))
        files = dict(FILES, mid=["source high/mid/Mid.cpp"])
        sources = dict(SOURCES, **{"high/mid/Mid.cpp": '#include "low/Low.h"\n'})
        nodes = dict(NODES, mid="octagon")
        edges = EDGES + [("mid", "low")]
        code, out = self.run_check(targets=targets, files=files, sources=sources, nodes=nodes, edges=edges)
        self.assertEqual(code, 1)
        self.assertIn("link up: mid (LAYER 5", out)  # below low, which it links
        targets["mid"] = ("library", "15", False, "high/mid/")
        code, out = self.run_check(targets=targets, files=files, sources=sources, nodes=nodes, edges=edges)
        self.assertEqual(code, 1)
        self.assertIn("nested folder below its parent: high/mid/ mid (LAYER 15, high/mid/CMakeLists.txt) is lower "
                      "than high/ high (LAYER 20, high/CMakeLists.txt)", out)
        targets["mid"] = ("library", "15", True, "high/mid/")
        code, out = self.run_check(targets=targets, files=files, sources=sources, nodes=nodes, edges=edges)
        self.assertEqual(code, 0, out)
        targets["mid"] = ("library", "20", True, "high/mid/")
        code, out = self.run_check(targets=targets, files=files, sources=sources, nodes=nodes, edges=edges)
        self.assertEqual(code, 1)
        self.assertIn("mid (LAYER 20, high/mid/CMakeLists.txt) declares BELOW_PARENT but is not below high/", out)

    def test_a_library_of_several_folders_owns_each_and_its_nested_folders_answer_to_the_package_around(self):
        # high also holds low/extra/, nested in low's folder: its files are high's, not low's.
        targets = dict(TARGETS, high=("library", "20", False, "high/;low/extra/"))
        sources = dict(SOURCES, **{"low/extra/Loose.h": '#include "high/High.h"\n'})
        code, out = self.run_check(targets=targets, sources=sources)
        self.assertEqual(code, 0, out)
        targets["low"] = ("library", "10", False, "low/;low/extra/")
        targets["high"] = TARGETS["high"]
        code, out = self.run_check(targets=targets, sources=sources)
        self.assertEqual(code, 1)
        self.assertIn("include up: low/extra/Loose.h:1", out)
        # Every folder counts for nesting, not only the package folder.
        targets = dict(TARGETS, low=("library", "10", False, "low/;high/inner/"))
        code, out = self.run_check(targets=targets)
        self.assertEqual(code, 1)
        self.assertIn("nested folder below its parent: high/inner/ low (LAYER 10", out)


if __name__ == "__main__":
    unittest.main()
