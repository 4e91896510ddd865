#!/usr/bin/env python3
"""Checks the layers of the source tree: which folder may include which.

  frame/    includes only frame/
  scanner/  includes frame/ and scanner/
  program/  includes frame/, scanner/, program/ and command/ (main.cpp likewise):
            the run carries out the interpreter's copy itself
  command/  includes command/ and, of the frame, only the headers it needs

and no module (a .h with its .cpp) reaches itself again through the modules
it includes. Tests are leaves: they may include what their folder may, and
the frame's test helpers, and no module includes them, so they take no part
in the cycle search.

  check_layers.py SOURCE_DIR   checks the tree, lists every fault
  check_layers.py --self-test  checks the checker on small made-up trees
"""
import os
import re
import sys

LAYERS = {"frame": 0, "scanner": 1, "program": 2}
FOLDERS = ("frame", "scanner", "program", "command")
# The interpreter is a program of its own: it links the frame for the names
# and the bits of the files it makes.
COMMAND_MAY_INCLUDE = {"frame/modes.h", "frame/names.h", "frame/signals.h"}
TEST_HELPERS = {"frame/test_support.h"}
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)


def Folder(path):
    return path.split("/", 1)[0] if "/" in path else "program"  # main.cpp


def Module(path):
    return os.path.splitext(path)[0]


def IsTest(path):
    stem = os.path.basename(Module(path))
    return stem.endswith("_test") or stem == "test_support"


def Faults(includes):
    """includes: {file: [included file, ...]}, paths relative to the tree."""
    faults = []
    for source, targets in sorted(includes.items()):
        folder = Folder(source)
        for target in targets:
            if IsTest(source) and target in TEST_HELPERS:
                continue
            into = Folder(target)
            if folder == "command":
                if into != "command" and target not in COMMAND_MAY_INCLUDE:
                    faults.append(f"{source} includes {target}: the interpreter may use only "
                                  f"{', '.join(sorted(COMMAND_MAY_INCLUDE))} of the frame")
            elif (folder != "program") if into == "command" else \
                    LAYERS.get(into, 99) > LAYERS[folder]:
                faults.append(f"{source} includes {target}, which stands above {folder}/")

    graph = {}
    for source, targets in includes.items():
        if IsTest(source):
            continue
        edges = graph.setdefault(Module(source), set())
        edges.update(Module(t) for t in targets if Module(t) != Module(source))
    state, path = {}, []

    def Visit(module):
        state[module] = "open"
        path.append(module)
        for next_module in sorted(graph.get(module, ())):
            if state.get(next_module) == "open":
                cycle = path[path.index(next_module):] + [next_module]
                faults.append("include cycle: " + " -> ".join(cycle))
            elif next_module not in state:
                Visit(next_module)
        path.pop()
        state[module] = "done"

    for module in sorted(graph):
        if module not in state:
            Visit(module)
    return faults


def ReadTree(root):
    includes = {}
    names = [os.path.join(f, n) for f in FOLDERS if os.path.isdir(os.path.join(root, f))
             for n in sorted(os.listdir(os.path.join(root, f)))] + ["main.cpp"]
    for name in names:
        if not name.endswith((".h", ".cpp")) or not os.path.isfile(os.path.join(root, name)):
            continue
        with open(os.path.join(root, name), encoding="utf-8") as source:
            includes[name] = INCLUDE.findall(source.read())
    return includes


def SelfTest():
    sound = {
        "frame/failure.h": ["frame/errors.h"],
        "frame/failure.cpp": ["frame/failure.h"],
        "frame/console.cpp": ["frame/console.h", "frame/failure.h"],
        "frame/console_test.cpp": ["frame/console.h", "frame/test_support.h"],
        "scanner/run.cpp": ["scanner/run.h", "scanner/tags.h", "frame/console.h"],
        "program/entry.cpp": ["program/entry.h", "scanner/run.h"],
        "program/working_copy.cpp": ["program/working_copy.h", "command/copy.h"],
        "main.cpp": ["program/entry.h"],
        "command/copy.cpp": ["command/copy.h", "frame/modes.h", "frame/names.h"],
        "command/copy_test.cpp": ["command/copy.h", "frame/test_support.h"],
    }
    faulty = {
        "frame/entry.cpp": (["scanner/run.h"], "stands above frame/"),
        "frame/claim.cpp": (["program/entry.h"], "stands above frame/"),
        "scanner/tags.cpp": (["command/copy.h"], "stands above scanner/"),
        "command/copy.cpp": (["frame/console.h"], "the interpreter may use only"),
        "frame/errors.cpp": (["frame/failure.h"], "frame/errors -> frame/failure"),
        "scanner/tags.h": (["scanner/run.h"], "include cycle: scanner/run -> scanner/tags"),
        "command/copy_test.cpp": (["frame/console.h"], "the interpreter may use only"),
    }
    ok = not Faults(sound)
    if not ok:
        print("self-test: a sound tree was found faulty:", Faults(sound))
    for source, (targets, expected) in faulty.items():
        tree = dict(sound)
        tree[source] = tree.get(source, []) + targets
        found = Faults(tree)
        if not any(expected in fault for fault in found):
            print(f"self-test: {source} -> {targets} not reported as '{expected}': {found}")
            ok = False
    return ok


def main():
    if sys.argv[1:] == ["--self-test"]:
        return 0 if SelfTest() else 1
    includes = ReadTree(sys.argv[1])
    if len(includes) < 10:
        print(f"only {len(includes)} sources found under {sys.argv[1]}")
        return 1
    faults = Faults(includes)
    for fault in faults:
        print(fault)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
