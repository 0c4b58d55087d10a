#!/usr/bin/env python3
"""bench-table's summary over saved outputs: rows keyed by what they measure,
verdicts that differ between runs, loads above the cores marked."""
import importlib.machinery
import importlib.util
import os
import subprocess
import sys
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
TOOL = os.path.join(HERE, "..", "..", "bench", "bench-table")
OUTPUTS = os.path.join(HERE, "outputs")


def load_tool():
    loader = importlib.machinery.SourceFileLoader("bench_table", TOOL)
    spec = importlib.util.spec_from_loader("bench_table", loader)
    module = importlib.util.module_from_spec(spec)
    loader.exec_module(module)
    return module


bt = load_tool()


def run(*args):
    return subprocess.run([sys.executable, TOOL, *args], capture_output=True, text=True)


class Keys(unittest.TestCase):
    def test_lines_keyed_by_what_they_measure(self):
        cases = [
            # (line a, line b, same row?)
            ("1 viewport(s): 144.5 frames/s (goal 100), goal met",
             "1 viewport(s): 97.8 frames/s (goal 100), goal missed", True),
            ("1 viewport(s): 144.5 frames/s (goal 100), goal met",
             "4 viewport(s): 156.2 frames/s (goal 60), goal met", False),
            ("pre-green, 1 viewport(s): 207.9 frames/s", "1 viewport(s): 207.9 frames/s", False),
            ("1 viewport(s), the worst racing field (1600): 138.1 frames/s",
             "1 viewport(s), the worst racing field (1650): 143.4 frames/s", True),
            ("target >= 100x real time: met (101.2x)", "target >= 100x real time: NOT met (92.5x)", True),
            ("ratio ours/SuperTuxKart: 2.11x", "ratio ours/SuperTuxKart: 2.22x", True),
            ("LZH1    ours  700.1 MB/s   1.68x", "LZH1    ours  652.0 MB/s   1.59x", True),
        ]
        for a, b, same in cases:
            with self.subTest(a=a, b=b):
                self.assertEqual(bt.split_line(a)[0] == bt.split_line(b)[0], same)

    def test_verdicts_counted_numbers_ranged(self):
        self.assertEqual(bt.summarise_column(["met", "met"]), "met")
        self.assertEqual(bt.summarise_column(["met", "missed", "met"]), "met in 2 of 3 runs, missed in 1 of 3 runs")
        self.assertEqual(bt.summarise_column(["1.5", "2.5", "2.0"]), "2.0 [1.5-2.5]")


class FromKept(unittest.TestCase):
    def test_mixed_verdicts_keep_one_row_per_viewport_count(self):
        out = run("--from", OUTPUTS, "--only", "racerender")
        self.assertEqual(out.returncode, 0, out.stderr)
        lines = [l.strip() for l in out.stdout.splitlines()]
        self.assertIn("racerender_bench: 3 runs kept in " + OUTPUTS + ", load 1.1-1.6", lines)
        one = [l for l in lines if l.startswith("1 viewport(s),")]
        four = [l for l in lines if l.startswith("4 viewport(s),")]
        self.assertEqual(len(one), 1, out.stdout)
        self.assertEqual(len(four), 1, out.stdout)
        self.assertIn("the worst racing field (1650 in 2 of 3 runs, 1600 in 1 of 3 runs):", one[0])
        self.assertIn("142.9 [97.8-144.5] frames/s", one[0])
        self.assertIn("goal met in 2 of 3 runs, missed in 1 of 3 runs", one[0])
        self.assertIn("(goal 60), goal met", four[0])
        self.assertIn("156.2 [152.0-160.0] frames/s", four[0])
        pre = [l for l in lines if l.startswith("pre-green, 1 viewport(s):")]
        self.assertEqual(len(pre), 1, out.stdout)
        self.assertIn("207.9 [206.2-209.6] frames/s", pre[0])
        self.assertFalse([l for l in lines if l.endswith(" runs)")], out.stdout)

    def test_load_above_the_cores_marks_the_program_and_fails(self):
        out = run("--from", OUTPUTS, "--only", "^race_bench$")
        self.assertEqual(out.returncode, 1)
        self.assertIn("race_bench: 2 runs kept in", out.stdout)
        self.assertIn("load 3.5-999.0 -- LOAD ABOVE THE", out.stdout)
        self.assertIn("target >= 100x real time: NOT met (92.0 [91.5-92.5]x)", out.stdout)
        self.assertIn("ratio ours/SuperTuxKart: 2.17 [2.11-2.22]x", out.stdout)

    def test_bad_arguments_exit_1_with_a_reason(self):
        for args, why in [
            (["--from", os.path.join(OUTPUTS, "missing")], "is not a folder"),
            (["--from", OUTPUTS, "--only", "("], "--only"),
            (["--runs", "0", "--build", OUTPUTS], "--runs must be at least 1"),
            (["--runs", "x"], "invalid int value"),
        ]:
            with self.subTest(args=args):
                out = run(*args)
                self.assertEqual(out.returncode, 1)
                self.assertIn(why, out.stderr)
                self.assertTrue(out.stderr.startswith("bench-table: "), out.stderr)


if __name__ == "__main__":
    unittest.main()
