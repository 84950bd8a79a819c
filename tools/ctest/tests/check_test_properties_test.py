#!/usr/bin/env python3
"""The test-property check on made-up listings: what it refuses and what it leaves alone."""

import os
import sys
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from check_test_properties import problems_of  # noqa: E402


def test(name, **properties):
    return {"name": name, "properties": [{"name": k, "value": v} for k, v in properties.items()]}


class CheckTestPropertiesTest(unittest.TestCase):
    def test_a_complete_listing_passes(self):
        tests = [
            test("Suite.Case", TIMEOUT=300, LABELS=["core"]),
            test("bench_smoke.a_bench", TIMEOUT=300, LABELS=["bench"], ENVIRONMENT=["QUOR_BENCH_SMOKE=1"]),
            test("bench_smoke.gl_bench", TIMEOUT=300, LABELS=["bench"],
                 ENVIRONMENT=["QUOR_BENCH_SMOKE=1", "LIBGL_ALWAYS_SOFTWARE=1"]),
        ]
        self.assertEqual(problems_of(tests), [])

    def test_what_it_refuses(self):
        cases = [
            (test("Suite.Case", LABELS=["core"]), "no TIMEOUT"),
            (test("Suite.Case", TIMEOUT=300), "no label"),
            (test("Suite.Case", TIMEOUT=300, LABELS=["TIMEOUT"]), "is a property's name"),
            # The smoke setting replaced by another variable: the benchmark would run whole.
            (test("bench_smoke.gl_bench", TIMEOUT=300, LABELS=["bench"], ENVIRONMENT=["LIBGL_ALWAYS_SOFTWARE=1"]),
             "no QUOR_BENCH_SMOKE=1"),
            (test("bench_smoke.a_bench", TIMEOUT=300, LABELS=["bench"]), "no QUOR_BENCH_SMOKE=1"),
        ]
        for listed, expected in cases:
            with self.subTest(expected=expected, test=listed):
                problems = problems_of([listed])
                self.assertEqual(len(problems), 1, problems)
                self.assertIn(expected, problems[0])


if __name__ == "__main__":
    unittest.main()
