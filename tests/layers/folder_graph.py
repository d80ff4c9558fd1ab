#!/usr/bin/env python3
"""The folder-level include graph of the product code has no cycle.

A folder A uses folder B when a file of A includes "B/...". Folders are the
layers, so the graph they make must be acyclic; a cycle means two folders
lean on each other and neither is a layer. Prints the graph and exits 0, or
prints each cycle found and exits 1.

    folder_graph.py SOURCE_ROOT [FOLDER...]

Without folders, every top-level folder with a CMakeLists.txt but tests,
bench, fuzz and examples.
"""
import os
import re
import sys

# Folders with a CMakeLists.txt that are no product code.
NOT_PRODUCT = {"tests", "bench", "fuzz", "examples"}
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"/]+)/[^"]+"', re.MULTILINE)


def graph(root, folders):
    edges = {folder: set() for folder in folders}
    for folder in folders:
        path = os.path.join(root, folder)
        if not os.path.isdir(path):
            sys.exit(f"folder_graph: {path} is no folder")
        for dirpath, _, files in os.walk(path):
            for name in files:
                if not name.endswith((".h", ".cpp")):
                    continue
                with open(os.path.join(dirpath, name), encoding="utf-8", errors="replace") as f:
                    for used in INCLUDE.findall(f.read()):
                        if used in edges and used != folder:
                            edges[folder].add(used)
    return edges


def cycles(edges):
    """Each cycle once, as a list of folders from its smallest name around."""
    found = set()
    state = {}

    def visit(node, stack):
        state[node] = "open"
        stack.append(node)
        for nxt in sorted(edges[node]):
            if state.get(nxt) == "open":
                cycle = stack[stack.index(nxt):]
                start = cycle.index(min(cycle))
                found.add(tuple(cycle[start:] + cycle[:start]))
            elif nxt not in state:
                visit(nxt, stack)
        stack.pop()
        state[node] = "done"

    for node in sorted(edges):
        if node not in state:
            visit(node, [])
    return sorted(found)


def main():
    root = sys.argv[1]
    folders = sys.argv[2:] or sorted(
        name for name in os.listdir(root)
        if name not in NOT_PRODUCT and os.path.isfile(os.path.join(root, name, "CMakeLists.txt")))
    edges = graph(root, folders)
    found = cycles(edges)
    for folder in sorted(edges):
        print(f"{folder} -> {' '.join(sorted(edges[folder])) or '(nothing)'}")
    for cycle in found:
        print("cycle: " + " -> ".join(cycle + (cycle[0],)))
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main())
