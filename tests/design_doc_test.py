#!/usr/bin/env python3
"""doc/design.md names what is there: every file it names exists, each
`file:Name` names a function or class that the file holds, and its picture of
the layers lists the build's folders (the root CMakeLists.txt's
TPA_RUNTIME_DIRS, then TPA_PROGRAM_DIRS) from the bottom up, with arrows that
point down only and say what each folder's sources include.

  tests/design_doc_test.py doc/design.md SOURCE_DIR
"""
import os
import re
import sys

design_path, root = sys.argv[1:3]
design = open(design_path, encoding="utf-8").read()
failures = []

# Paths in backticks, as `sdk/adapter.cpp`, `sdk/adapter.cpp:AdapterCore::Run`,
# `tpa/sdk/adapter.h` (an include path) or `sdk/internal/`.
FILE = r"(?:[\w.-]+/)*[\w-]+\.(?:cpp|h|c|py|sh|md|txt|cmake|in)"
named = re.findall(rf"`({FILE}|(?:[\w-]+/)+)(?::([\w:~]+))?`", design)
named += [(link, "") for link in re.findall(r"\]\(([^)#:]+)(?:#[^)]*)?\)", design)]
if not named:
    failures.append(f"{design_path} names no file")
for path, name in named:
    if re.match(r"[A-Z]+/", path):
        continue  # a placeholder: BUILD/include, PREFIX/include/tpa/
    if path.startswith("tpa/"):
        path = path[len("tpa/"):]
    elif not path.startswith(("doc/", "tests/")) and "/" not in path.rstrip("/") and path.endswith(".md"):
        path = os.path.join("doc", path)  # a link beside the page
    full = os.path.join(root, path)
    if not os.path.exists(full):
        failures.append(f"{design_path} names {path}, which is not there")
        continue
    if name:
        text = open(full, encoding="utf-8").read()
        for part in name.split("::"):
            if not re.search(rf"(?<![\w~]){re.escape(part.lstrip('~'))}\b", text):
                failures.append(f"{design_path} names {path}:{name}, but {path} holds no {part}")

cmake = open(os.path.join(root, "CMakeLists.txt"), encoding="utf-8").read()


def folder_list(name):
    found = re.search(rf"^set\({name} ([^)]*)\)", cmake, re.M)
    if not found:
        failures.append(f"CMakeLists.txt sets no {name}")
        return []
    return found.group(1).split()


build_order = folder_list("TPA_RUNTIME_DIRS") + folder_list("TPA_PROGRAM_DIRS")

# The picture: the code block under "## The layers", a folder per row, top down.
section = re.search(r"^## The layers\n.*?^```\n(.*?)^```", design, re.M | re.S)
rows = []
for line in section.group(1).splitlines() if section else []:
    row = re.match(r"\s*(?:\w+\s+)?((?:[a-z]+/)+)\s", line + " ")
    if row:
        arrow = line.split("→", 1)
        rows.append((row.group(1).rstrip("/"), re.findall(r"((?:[a-z]+/)+)", arrow[1]) if len(arrow) == 2 else []))
drawn = [folder for folder, _ in rows][::-1]
if drawn != build_order:
    failures.append(f"{design_path}'s layers, bottom up, are {drawn}; the build's folders are {build_order}")

# What each folder's sources (tests aside) include, by folder.
def owner(header):
    matches = [f for f in build_order if header.startswith(f + "/")]
    return max(matches, key=len) if matches else header


includes = {}
for folder in build_order:
    found = set()
    for dirpath, dirnames, filenames in os.walk(os.path.join(root, folder)):
        rel = os.path.relpath(dirpath, root)
        dirnames[:] = [d for d in dirnames if os.path.join(rel, d) not in build_order]
        for f in filenames:
            if f.endswith((".h", ".cpp")) and not f.endswith("_test.cpp"):
                text = open(os.path.join(dirpath, f), encoding="utf-8").read()
                found |= {owner(h) for h in re.findall(r'^#include "tpa/([^"]+)"', text, re.M)}
    includes[folder] = found - {folder}

arrows = {folder: [d.rstrip("/") for d in deps] for folder, deps in rows}
for folder in build_order:
    if folder not in arrows:
        continue
    below = build_order[:build_order.index(folder)]
    for dep in arrows[folder]:
        if dep not in below:
            failures.append(f"{design_path}: the arrow {folder} → {dep} does not point down")
        elif dep not in includes[folder]:
            failures.append(f"{design_path}: {folder} includes nothing of {dep}, which its arrow names")
    # Whatever a folder includes, its arrows reach.
    reached, todo = set(), list(arrows[folder])
    while todo:
        dep = todo.pop()
        if dep not in reached:
            reached.add(dep)
            todo += arrows.get(dep, [])
    for dep in sorted(includes[folder] - reached):
        failures.append(f"{design_path}: {folder} includes {dep}, which no arrow from it reaches")

for failure in failures:
    print("FAIL:", failure, file=sys.stderr)
sys.exit(1 if failures else 0)
