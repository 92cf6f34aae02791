#!/usr/bin/env python3
"""Checks what the layout promises: the usage engine and the report command
link no screen library, and the engine never ends the process.

    check-layering.py SOURCE_DIR

The link graph comes from a configure of its own in a scratch folder.
"""
import os
import re
import subprocess
import sys
import tempfile

SCREEN = {"ui", "video", "terminal", "stats", "console_state", "console_shell", "apps", "apps_actions"}
HEADLESS = ["usage", "usage_record", "cli", "usagelog"]
# A forked child's top level ends it with _exit, which the check allows.
ENDS_PROCESS = re.compile(r"(?<![\w:])(exit|std::exit|_Exit|abort|std::abort|quick_exit|quitConsole)\s*\(")


def link_closure(source):
    with tempfile.TemporaryDirectory() as tmp:
        dot = os.path.join(tmp, "deps.dot")
        subprocess.run(["cmake", "-S", source, "-B", os.path.join(tmp, "build"), "-DMETER_BENCH=OFF",
                        "--graphviz=" + dot], check=True, stdout=subprocess.DEVNULL)
        text = open(dot).read()
    labels = dict(re.findall(r'"(node\d+)" \[ label = "([^"]+)"', text))
    edges = {}
    for a, b in re.findall(r'"(node\d+)" -> "(node\d+)"', text):
        edges.setdefault(labels[a], set()).add(labels[b])

    def closure(target):
        seen, todo = set(), [target]
        while todo:
            for dep in edges.get(todo.pop(), ()):
                if dep not in seen:
                    seen.add(dep)
                    todo.append(dep)
        return seen

    return {t: closure(t) for t in HEADLESS if t in labels.values()}


def main():
    source = sys.argv[1]
    failures = []
    for target, deps in link_closure(source).items():
        bad = sorted(deps & SCREEN)
        if bad:
            failures.append(f"{target} links {', '.join(bad)}")
    engine = os.path.join(source, "usage")
    for name in sorted(os.listdir(engine)):
        if not name.endswith((".cpp", ".h")) or name.endswith("_test.cpp") or "test_support" in name:
            continue
        for number, line in enumerate(open(os.path.join(engine, name), encoding="latin-1"), 1):
            code = line.split("//")[0]
            if ENDS_PROCESS.search(code):
                failures.append(f"usage/{name}:{number}: ends the process: {line.strip()}")
        for number, line in enumerate(open(os.path.join(engine, name), encoding="latin-1"), 1):
            if re.match(r'#include "console/', line):
                failures.append(f"usage/{name}:{number}: includes the console: {line.strip()}")
    for failure in failures:
        print(failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
