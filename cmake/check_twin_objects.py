#!/usr/bin/env python3
"""The ctest reference_twin_links_nothing_of_the_fast_scan.

The reference twin checks the fast scan only where it shares none of its
code: no symbol that a twin object needs may be defined by an object of the
fast scan (every object of the scanner, and the frame's channel and store
objects), and no function of the frame's namespace that those objects define
inline may be compiled into the twin either. Exits 1 and names each symbol
shared; exits 2 when an object cannot be read or a list is empty, so that the
check never passes for want of objects.
"""
import argparse
import os
import subprocess
import sys

# Symbol kinds that define a symbol for the linker (weak and unique
# included; lower case is local to its object, but for weak undefined ones).
DEFINED = set("TDBRGSCVWui")
UNDEFINED = set("Uvw")
WEAK = set("VWu")


def symbols(path):
    """(defined, undefined, weak) mangled names of one object file."""
    out = subprocess.run(["nm", "-P", path], check=True, capture_output=True, text=True).stdout
    defined, undefined, weak = set(), set(), set()
    for line in out.splitlines():
        parts = line.split()
        if len(parts) < 2:
            continue
        name, kind = parts[0], parts[1]
        if kind in UNDEFINED:
            undefined.add(name)
        elif kind in DEFINED:
            defined.add(name)
            if kind in WEAK:
                weak.add(name)
    return defined, undefined, weak


def demangle(names):
    if not names:
        return []
    out = subprocess.run(["c++filt"], input="\n".join(names), check=True, capture_output=True,
                         text=True).stdout
    return out.splitlines()


def stem(path):
    name = os.path.basename(path)
    return name.split(".", 1)[0]


def forbidden(stem_name, prefixes):
    return any(stem_name == p or stem_name.startswith(p + "_") for p in prefixes)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--twin", nargs="+", required=True)
    parser.add_argument("--frame", nargs="+", required=True)
    parser.add_argument("--forbid", nargs="+", required=True)
    parser.add_argument("--scanner", nargs="+", required=True)
    parser.add_argument("--through", nargs="*", default=[],
                        help="frame objects that compile the forbidden headers themselves")
    parser.add_argument("--expect-shared", metavar="SYMBOL",
                        help="pass only when the objects share this symbol, for the check itself")
    args = parser.parse_args()
    # CMake hands object lists joined with ';'.
    for key in ("twin", "frame", "scanner"):
        setattr(args, key, [p for item in getattr(args, key) for p in item.split(";") if p])

    fast = [p for p in args.frame if forbidden(stem(p), args.forbid)]
    fast += [p for p in args.scanner if not stem(p).endswith("_test")]
    if not fast or not args.twin:
        print("no objects to compare", file=sys.stderr)
        return 2
    try:
        fast_defined = {}
        fast_weak = set()
        for path in fast:
            defined, _, weak = symbols(path)
            for name in defined:
                fast_defined.setdefault(name, stem(path))
            fast_weak |= weak
        # Inline code that the rest of the frame compiles too (the failure
        # state every operation checks) belongs to the frame, not the scan.
        frame_weak = set()
        for path in args.frame:
            if not forbidden(stem(path), args.forbid) and stem(path) not in args.through:
                frame_weak |= symbols(path)[2]
        fast_weak -= frame_weak
        shared = []
        for path in args.twin:
            defined, undefined, weak = symbols(path)
            for name in sorted(undefined & set(fast_defined)):
                shared.append((stem(path), name, "calls " + fast_defined[name]))
            # Inline code of the fast scan's own namespace compiled in here.
            candidates = sorted(weak & fast_weak)
            for name, shown in zip(candidates, demangle(candidates)):
                if shown.startswith("feldkorb::") and not shown.startswith("feldkorb::reference::"):
                    shared.append((stem(path), name, "compiles inline code of the fast scan"))
    except (OSError, subprocess.CalledProcessError) as error:
        print(f"cannot read the objects: {error}", file=sys.stderr)
        return 2
    if not fast_defined:
        print("the fast scan's objects define nothing", file=sys.stderr)
        return 2
    shown = [(where, demangle([name])[0], what) for where, name, what in shared]
    for where, name, what in shown:
        print(f"{where} {what}: {name}")
    if args.expect_shared:
        return 0 if any(args.expect_shared in name for _, name, _ in shown) else 1
    return 1 if shared else 0


if __name__ == "__main__":
    sys.exit(main())
