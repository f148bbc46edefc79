#!/usr/bin/env python3
"""Draws the product's include structure and fails on any include that runs upward or any circle.

Each product folder stands on a floor, and a file includes only from its own floor or below:

    dsp (the core: the files directly in dsp/) < analysis < dsp/vocal, dsp/master (the stages)
        < io < session < processor < jobs < ui < editor < app

A floor is named by folder paths; a file stands on the floor of the longest path that holds it, so
the stages in dsp/vocal and dsp/master stand above the analysers they use, and the core beneath
them, which the analysers are built on. (tests/, tools/ and bench/ stand above them all and are not
checked.) A class is its header with the sources of the same name; a source without a header of its
own joins a header of its folder (see class_of). No two classes may reach each other through their
includes, directly or round a longer circle: of two classes, the one that includes the other is the
lower.

Usage: include_floors.py [ROOT]       checks the tree at ROOT (by default the clone this file is in)
       include_floors.py --self-test  checks the checker on small trees written for the purpose
Prints, per part (each path a floor names), the parts it includes and how often, then every fault;
exits 1 on a fault.
"""
import os
import re
import sys
import tempfile

# Bottom to top; the paths on one row share a floor.
FLOORS = [
    ["dsp"],
    ["analysis"],
    ["dsp/vocal", "dsp/master"],
    ["io"],
    ["session"],
    ["processor"],
    ["jobs"],
    ["ui"],
    ["editor"],
    ["app"],
]
ABOVE_PRODUCT = ["tests", "tools", "bench"]
SOURCE_ENDINGS = (".h", ".hpp", ".cpp", ".inc", ".ipp")
PARTS = [part for floor in FLOORS for part in floor]
TOP_FOLDERS = sorted({part.split("/", 1)[0] for part in PARTS})

INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.MULTILINE)


def part_of(path):
    """The longest floor path that holds path (or is it), else its top folder when that stands above
    the product, else None."""
    held = [part for part in PARTS if path == part or path.startswith(part + "/")]
    if held:
        return max(held, key=len)
    top = path.split("/", 1)[0]
    return top if top in ABOVE_PRODUCT else None


def floor_of(path):
    part = part_of(path)
    if part is None:
        return None
    if part in ABOVE_PRODUCT:
        return len(FLOORS)
    return next(level for level, floor in enumerate(FLOORS) if part in floor)


def read_includes(root):
    """Every product file (path relative to root, with '/') and the project files it includes."""
    includes = {}
    for folder in TOP_FOLDERS:
        for directory, _, names in os.walk(os.path.join(root, folder)):
            for name in sorted(names):
                if not name.endswith(SOURCE_ENDINGS):
                    continue
                path = os.path.relpath(os.path.join(directory, name), root).replace(os.sep, "/")
                with open(os.path.join(root, path), encoding="utf-8", errors="replace") as f:
                    text = f.read()
                includes[path] = [target for target in INCLUDE.findall(text) if floor_of(target) is not None]
    return includes


def reach(start, includes):
    """The files start includes, directly or through others."""
    seen, todo = set(), [start]
    while todo:
        for target in includes.get(todo.pop(), []):
            if target not in seen:
                seen.add(target)
                todo.append(target)
    return seen


def class_of(path, includes):
    """A header's class is its stem; so is that of a source with a header of the same name. A
    source without one belongs to the header of its folder whose name begins its own
    (PluginEditorPresets.cpp to PluginEditor.h), else to the highest header of its folder that it
    includes, the one through which it reaches most of the others (the processor's sources of one
    section each to PluginProcessor.h); a source that includes none stands alone."""
    stem, ending = os.path.splitext(path)
    if ending in (".h", ".hpp") or stem + ".h" in includes or stem + ".hpp" in includes:
        return stem
    folder = os.path.dirname(path)
    headers = [t for t in includes.get(path, []) if os.path.dirname(t) == folder and t in includes]
    prefixed = [t for t in headers if stem.startswith(os.path.splitext(t)[0])]
    if prefixed:
        return os.path.splitext(max(prefixed, key=len))[0]
    if not headers:
        return stem
    highest = max(headers, key=lambda h: (len(reach(h, includes) & set(headers)), -headers.index(h)))
    return os.path.splitext(highest)[0]


def circles(includes):
    """The groups of two or more classes that reach each other (strongly connected components)."""
    edges = {}
    for path, targets in includes.items():
        source = class_of(path, includes)
        edges.setdefault(source, set())
        for target in targets:
            if target in includes and class_of(target, includes) != source:
                edges[source].add(class_of(target, includes))

    index, low, stack, on_stack, found = {}, {}, [], set(), []

    def visit(node):
        index[node] = low[node] = len(index)
        stack.append(node)
        on_stack.add(node)
        for nxt in sorted(edges.get(node, ())):
            if nxt not in index:
                visit(nxt)
                low[node] = min(low[node], low[nxt])
            elif nxt in on_stack:
                low[node] = min(low[node], index[nxt])
        if low[node] == index[node]:
            group = []
            while True:
                member = stack.pop()
                on_stack.discard(member)
                group.append(member)
                if member == node:
                    break
            if len(group) > 1:
                found.append(sorted(group))

    sys.setrecursionlimit(10000)
    for node in sorted(edges):
        if node not in index:
            visit(node)
    return sorted(found)


def check(root, out):
    """Prints the structure and the faults of the tree at root; returns the number of faults."""
    includes = read_includes(root)
    arrows = {}
    upward = []
    for path, targets in sorted(includes.items()):
        for target in targets:
            source_part, target_part = part_of(path), part_of(target)
            if source_part != target_part:
                key = (source_part, target_part)
                arrows[key] = arrows.get(key, 0) + 1
            if floor_of(target) > floor_of(path):
                upward.append((path, target))

    print("includes between parts, each floor above the ones it names:", file=out)
    present = {part_of(p) for p in includes}
    for part in sorted(present, key=lambda p: (floor_of(p), PARTS.index(p)), reverse=True):
        named = sorted((t for (s, t) in arrows if s == part), key=lambda t: (floor_of(t), t), reverse=True)
        listed = ", ".join(f"{t} ({arrows[(part, t)]})" for t in named) or "nothing"
        print(f"  {part} -> {listed}", file=out)

    for path, target in upward:
        print(f"FAULT upward include: {path} -> {target}", file=out)
    found = circles(includes)
    for group in found:
        print("FAULT circle of includes between " + ", ".join(group), file=out)
    faults = len(upward) + len(found)
    print(f"{faults} fault(s) in {len(includes)} files", file=out)
    return faults


def self_test():
    """Small trees with a known answer: the checker must find exactly the faults each one holds."""
    cases = [
        ("downward only", {"dsp/A.h": [], "editor/B.cpp": ["dsp/A.h", "ui/C.h"], "ui/C.h": ["processor/D.h"],
                           "processor/D.h": []}, 0),
        ("a processor file reaching up into the editor",
         {"processor/P.cpp": ["editor/E.h"], "editor/E.h": []}, 1),
        ("session including the processor", {"session/S.cpp": ["processor/P.h"], "processor/P.h": []}, 1),
        ("a stage including an analyser, which the core may not",
         {"dsp/master/Stage.h": ["analysis/Profiler.h", "dsp/Conventions.h"], "dsp/vocal/Voice.h": ["analysis/Scale.h"],
          "analysis/Profiler.h": ["dsp/Conventions.h"], "analysis/Scale.h": [],
          "dsp/Conventions.h": ["analysis/Scale.h"]}, 1),
        ("an analyser including a stage", {"analysis/A.cpp": ["dsp/master/Stage.h", "dsp/Core.h"],
                                          "dsp/master/Stage.h": [], "dsp/Core.h": []}, 1),
        ("the two stage folders sharing a floor", {"dsp/master/M.h": ["dsp/vocal/V.h"], "dsp/vocal/V.h": []}, 0),
        ("product code including a test's helper", {"app/A.cpp": ["tests/support/T.h"]}, 1),
        ("an editor and its panel including each other",
         {"editor/Editor.h": [], "editor/Editor.cpp": ["editor/Editor.h", "editor/Panel.h"],
          "editor/EditorPresets.cpp": ["editor/Editor.h"], "editor/Panel.h": ["editor/Editor.h"],
          "editor/Panel.cpp": ["editor/Panel.h"]}, 1),
        ("a circle through a second source of the editor",
         {"editor/Editor.h": [], "editor/EditorPresets.cpp": ["editor/Editor.h", "editor/Panel.h"],
          "editor/Panel.h": [], "editor/Panel.cpp": ["editor/Panel.h", "editor/Editor.h"]}, 1),
        ("a panel over its own interface, which the editor implements",
         {"editor/Actions.h": [], "editor/Editor.h": ["editor/Actions.h"],
          "editor/Editor.cpp": ["editor/Editor.h", "editor/Panel.h"], "editor/Panel.h": ["editor/Actions.h"],
          "editor/Panel.cpp": ["editor/Panel.h"]}, 0),
        ("a section source that includes a lower folder's header before its class's",
         {"analysis/M.h": [], "processor/P.h": ["analysis/M.h"], "processor/B.h": [],
          "processor/Section.cpp": ["analysis/M.h", "processor/B.h", "processor/P.h"]}, 0),
        ("a circle of three classes in one folder",
         {"ui/A.h": ["ui/B.h"], "ui/B.h": ["ui/C.h"], "ui/C.cpp": ["ui/C.h", "ui/A.h"], "ui/C.h": []}, 1),
    ]
    failed = 0
    for name, tree, expected in cases:
        with tempfile.TemporaryDirectory() as root:
            for path, targets in tree.items():
                os.makedirs(os.path.join(root, os.path.dirname(path)), exist_ok=True)
                with open(os.path.join(root, path), "w", encoding="utf-8") as f:
                    f.write("".join(f'#include "{t}"\n' for t in targets))
            with open(os.devnull, "w") as quiet:
                faults = check(root, quiet)
        verdict = "ok" if faults == expected else "WRONG"
        failed += faults != expected
        print(f"{verdict}: {name}: {faults} fault(s), expected {expected}")
    return failed


def main(argv):
    if argv[1:] == ["--self-test"]:
        return 1 if self_test() else 0
    root = argv[1] if len(argv) > 1 else os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..")
    return 1 if check(os.path.abspath(root), sys.stdout) else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
