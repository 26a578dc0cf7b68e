#!/usr/bin/env python3
"""The user's guide's table of state-file keys and the manual page say what the
program does: the keys each command writes back are those the table lists as
read or written for it (the others it drops), and the page describes each.

  tests/docs_test.py doc/user-guide.md doc/teleport-adapter.1 BUILD_DIR/teleport-adapter
"""
import json
import os
import re
import subprocess
import sys
import tempfile

guide_path, page_path, program = sys.argv[1:4]
program = os.path.abspath(program)
guide = open(guide_path, encoding="utf-8").read()
page = open(page_path, encoding="utf-8").read()
commands = ("install", "execute")
failures = []

rows = re.findall(r"^\| `((?:teleport|downloads)\.[a-z.]+)` \| (\w+) \| (\w+) \|", guide, re.M)
if not rows:
    failures.append(f"{guide_path} has no table of state-file keys")
table = {key: dict(zip(commands, cells)) for key, *cells in rows}
for key, cells in table.items():
    for command, cell in cells.items():
        if cell not in ("reads", "writes", "drops"):
            failures.append(f"{guide_path}: {key} for {command} is {cell!r}, not reads, writes or drops")
    if not re.search(rf"^\.B {re.escape(key)}$", page, re.M):
        failures.append(f"{page_path} does not describe {key}")


def leaves(value, prefix=""):
    if not isinstance(value, dict):
        return {prefix[:-1]}
    return set().union(*(leaves(v, f"{prefix}{k}.") for k, v in value.items()))


# A state file with no data: each command ends at once, writing back every key it knows.
for command in commands:
    with tempfile.TemporaryDirectory() as tmp:
        state = os.path.join(tmp, "state.json")
        with open(state, "w") as f:
            f.write('{"data": {}}')
        run = subprocess.run([program, command, state], cwd=tmp, capture_output=True, text=True)
        written = leaves(json.load(open(state))["data"])
    listed = {key for key, cells in table.items() if cells[command] != "drops"}
    if written != listed:
        failures.append(f"{command} writes back {sorted(written)}, {guide_path} lists {sorted(listed)}"
                        f" (status {run.returncode}: {run.stdout}{run.stderr})")

for failure in failures:
    print("FAIL:", failure, file=sys.stderr)
sys.exit(1 if failures else 0)
