#!/usr/bin/env python3
"""include-cycles.py on small source trees made for each case."""

import os
import subprocess
import sys
import tempfile
import unittest

SCRIPT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "include-cycles.py")


def run(files, *args):
    """Writes files ({path: text}) into a scratch tree and checks it."""
    with tempfile.TemporaryDirectory() as root:
        for path, text in files.items():
            os.makedirs(os.path.join(root, os.path.dirname(path)), exist_ok=True)
            with open(os.path.join(root, path), "w") as f:
                f.write(text)
        done = subprocess.run([sys.executable, SCRIPT, *args, root], capture_output=True, text=True)
        return done.returncode, done.stdout


def inc(*paths):
    return "".join(f'#include "{p}"\n' for p in paths)


class IncludeCycles(unittest.TestCase):
    def test_trees(self):
        cases = [
            ("a layered tree", {"a/x.h": inc("a/y.h"), "a/x.cpp": inc("a/x.h"), "a/y.h": "", "a/y.cpp": inc("a/y.h")},
             0, ["no include cycles among 2 units"]),
            ("headers of two units", {"n/a.h": inc("n/b.h"), "n/b.h": inc("n/a.h")},
             1, ["include cycle among 2 units: n/a, n/b"]),
            ("a source file closes it", {"n/a.h": "", "n/a.cpp": inc("n/a.h", "n/b.h"), "n/b.h": inc("n/a.h")},
             1, ["n/a -> n/b   (n/a.cpp:2:", "n/b -> n/a   (n/b.h:1:"]),
            ("round three folders", {"p/a.h": inc("q/b.h"), "q/b.h": "", "q/b.cpp": inc("r/c.h"),
                                     "r/c.h": '  #  include "p/a.h"\n'},
             1, ["include cycle among 3 units: p/a, q/b, r/c"]),
            ("beside the including file", {"d/a.h": inc("b.h"), "d/b.h": "", "d/b.cpp": inc("a.h")},
             1, ["include cycle among 2 units: d/a, d/b"]),
            ("system and missing headers", {"s/a.h": "#include <s/b.h>\n" + inc("gtest/gtest.h"), "s/b.h": inc("s/a.h")},
             0, ["no include cycles"]),
            ("a build tree inside", {"k/a.h": "", "build/x/a.h": inc("build/x/b.h"), "build/x/b.h": inc("build/x/a.h")},
             0, ["no include cycles among 1 units"]),
        ]
        for name, files, status, lines in cases:
            with self.subTest(name):
                got, out = run(files)
                self.assertEqual(got, status, out)
                for line in lines:
                    self.assertIn(line, out)

    def test_known_cycle(self):
        pair = {"n/a.h": inc("n/b.h"), "n/b.h": inc("n/a.h")}
        self.assertEqual(run(pair, "--known", "n/b,n/a")[0], 0)
        # Grown by a unit, or gone: either fails.
        grown = dict(pair, **{"n/a.h": inc("n/b.h", "n/c.h"), "n/c.h": inc("n/a.h")})
        status, out = run(grown, "--known", "n/a,n/b")
        self.assertEqual(status, 1, out)
        self.assertIn("include cycle among 3 units", out)
        status, out = run({"n/a.h": inc("n/b.h"), "n/b.h": ""}, "--known", "n/a,n/b")
        self.assertEqual(status, 1, out)
        self.assertIn("take it off the list", out)


if __name__ == "__main__":
    unittest.main()
