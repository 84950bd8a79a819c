#!/usr/bin/env python3
"""The test watchdog on small programs: a program that ends in time keeps its status, one that
runs past its time has its threads' stacks printed and is ended."""

import os
import shutil
import subprocess
import sys
import time
import unittest

WATCHDOG = None
# Two threads that never end.
HANGS = "import threading, time\nthreading.Thread(target=lambda: time.sleep(1000), daemon=True).start()\ntime.sleep(1000)\n"


class TestWatchdogTest(unittest.TestCase):
    def run_watched(self, seconds, *command):
        return subprocess.run([WATCHDOG, "--seconds", str(seconds), *command], stdout=subprocess.PIPE,
                              stderr=subprocess.PIPE, text=True, timeout=300)

    def test_a_program_that_ends_in_time_keeps_its_status_and_output(self):
        cases = [("exit 0", 0), ("exit 3", 3), ("echo out; echo err >&2", 0)]
        for script, status in cases:
            with self.subTest(script=script):
                run = self.run_watched(60, "sh", "-c", script)
                self.assertEqual(run.returncode, status, run.stderr)
                self.assertNotIn("quor_test_watchdog", run.stderr)
        run = self.run_watched(60, "sh", "-c", "echo out; echo err >&2")
        self.assertEqual((run.stdout, run.stderr), ("out\n", "err\n"))

    def test_a_program_ended_by_a_signal_ends_the_watchdog_by_it(self):
        run = self.run_watched(60, "sh", "-c", "kill -SEGV $$")
        self.assertEqual(run.returncode, -11)

    def test_a_program_that_runs_past_its_time_has_its_stacks_printed_and_is_ended(self):
        if shutil.which("gdb") is None:
            self.skipTest("no gdb")
        started = time.monotonic()
        run = self.run_watched(2, sys.executable, "-c", HANGS)
        self.assertEqual(run.returncode, 124, run.stderr)
        self.assertLess(time.monotonic() - started, 200, "the program was left running")
        self.assertIn("still runs after 2 s", run.stderr)
        # gdb's listing of both threads of the program.
        self.assertIn("Thread 2", run.stderr)
        self.assertIn("Thread 1", run.stderr)
        self.assertIn("was ended after 2 s", run.stderr)

    def test_a_request_to_end_reaches_the_program(self):
        watched = subprocess.Popen([WATCHDOG, "--seconds", "60", "sleep", "100"])
        time.sleep(0.5)
        watched.terminate()
        self.assertEqual(watched.wait(timeout=60), -15)

    def test_bad_arguments_are_refused(self):
        for arguments in ([], ["--seconds", "x", "true"], ["--seconds", "0", "true"], ["5", "true"]):
            with self.subTest(arguments=arguments):
                run = subprocess.run([WATCHDOG, *arguments], stderr=subprocess.PIPE, text=True)
                self.assertEqual(run.returncode, 2)
                self.assertIn("usage", run.stderr)


if __name__ == "__main__":
    WATCHDOG = os.path.abspath(sys.argv.pop(1))
    unittest.main()
