#!/usr/bin/env python3
"""Finds include cycles between units over the source tree.

A unit is a folder's foo.h with its foo.cpp (and any other foo.*): two units
that include each other, directly or round a circle, cannot be built, read
or changed one without the other. Each cycle is printed with the #include
line of every step; the exit status is 1 when there is one.

    scripts/include-cycles.py [--known UNIT,UNIT...]... [source-root]

--known names the units of a cycle that is known and waits to be undone
(usage/parts,usage/usage): exactly that cycle is reported but passes. A
known cycle that has grown fails, and so does one that is gone, so that the
list is kept true.
"""

import argparse
import os
import re
import sys
from collections import defaultdict, deque

SOURCE_SUFFIXES = (".h", ".hpp", ".cpp", ".cc", ".c")
INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"')


def skipped(root, dirpath, names):
    """Build trees, hidden folders and anything configured by CMake."""
    rel = os.path.relpath(dirpath, root)
    base = os.path.basename(dirpath)
    if rel != "." and (base.startswith(".") or base.startswith("build")):
        return True
    return "CMakeCache.txt" in names


def source_files(root):
    for dirpath, dirnames, filenames in os.walk(root):
        if skipped(root, dirpath, filenames):
            dirnames[:] = []
            continue
        dirnames.sort()
        for name in sorted(filenames):
            if name.endswith(SOURCE_SUFFIXES):
                yield os.path.relpath(os.path.join(dirpath, name), root)


def unit_of(path):
    return os.path.splitext(path)[0]


def resolve(root, including, target):
    """As the compiler looks for a quoted include: beside the including file,
    then from the source root (the one include directory). None when the
    file is not part of the tree."""
    for base in (os.path.dirname(including), ""):
        candidate = os.path.normpath(os.path.join(base, target))
        if os.path.isfile(os.path.join(root, candidate)):
            return candidate
    return None


def include_graph(root):
    """unit -> {included unit: (file, line number, include text)}."""
    graph = defaultdict(dict)
    for path in source_files(root):
        unit = unit_of(path)
        graph[unit]
        with open(os.path.join(root, path), encoding="utf-8", errors="replace") as f:
            for number, line in enumerate(f, 1):
                m = INCLUDE.match(line)
                if not m:
                    continue
                target = resolve(root, path, m.group(1))
                if target is None or unit_of(target) == unit:
                    continue
                graph[unit].setdefault(unit_of(target), (path, number, m.group(1)))
    return graph


def strongly_connected(graph):
    """Tarjan's components with more than one unit, iteratively."""
    index, low, on_stack, stack, found = {}, {}, set(), [], []
    counter = 0
    for start in sorted(graph):
        if start in index:
            continue
        work = [(start, iter(sorted(graph[start])))]
        index[start] = low[start] = counter
        counter += 1
        stack.append(start)
        on_stack.add(start)
        while work:
            node, children = work[-1]
            child = next(children, None)
            if child is not None:
                if child not in index:
                    index[child] = low[child] = counter
                    counter += 1
                    stack.append(child)
                    on_stack.add(child)
                    work.append((child, iter(sorted(graph[child]))))
                elif child in on_stack:
                    low[node] = min(low[node], index[child])
                continue
            work.pop()
            if work:
                parent = work[-1][0]
                low[parent] = min(low[parent], low[node])
            if low[node] == index[node]:
                component = []
                while True:
                    member = stack.pop()
                    on_stack.discard(member)
                    component.append(member)
                    if member == node:
                        break
                if len(component) > 1:
                    found.append(sorted(component))
    return sorted(found)


def shortest_cycle(graph, component):
    """The shortest way from the component's first unit back to itself."""
    members = set(component)
    start = component[0]
    previous = {}
    queue = deque([start])
    while queue:
        node = queue.popleft()
        for child in sorted(graph[node]):
            if child not in members:
                continue
            if child == start:
                path = [node]
                while path[-1] != start:
                    path.append(previous[path[-1]])
                return list(reversed(path)) + [start]
            if child not in previous:
                previous[child] = node
                queue.append(child)
    return [start]


def main(argv):
    parser = argparse.ArgumentParser(description="Finds include cycles between units.")
    parser.add_argument("root", nargs="?", default=os.path.join(os.path.dirname(__file__), ".."))
    parser.add_argument("--known", action="append", default=[], metavar="UNIT,UNIT...")
    args = parser.parse_args(argv[1:])
    root = os.path.abspath(args.root)
    known = [sorted(k.split(",")) for k in args.known]

    graph = include_graph(root)
    components = strongly_connected(graph)
    failed = False
    for component in components:
        if component in known:
            print(f"known include cycle among {len(component)} units: {', '.join(component)}")
        else:
            print(f"include cycle among {len(component)} units: {', '.join(component)}")
            failed = True
        cycle = shortest_cycle(graph, component)
        for a, b in zip(cycle, cycle[1:]):
            path, number, text = graph[a][b]
            print(f'  {a} -> {b}   ({path}:{number}: #include "{text}")')
    for k in known:
        if k not in components:
            print(f"the known include cycle {','.join(k)} is not there as it was: take it off the list")
            failed = True
    if not components:
        print(f"no include cycles among {len(graph)} units")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
