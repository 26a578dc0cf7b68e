#!/usr/bin/env python3
"""The guide for adapter authors shows the example adapter as it is: every C++
block of the guide stands verbatim in one of the example's sources, and the
block of `sdk-example COMMAND --model` output is what the built example prints.

  tests/guide_test.py doc/authors-guide.md BUILD_DIR/sdk-example examples/main.cpp examples/jobs.h ...
"""
import os
import re
import subprocess
import sys
import tempfile

guide_path, example = sys.argv[1:3]
example_paths = sys.argv[3:]
guide = open(guide_path, encoding="utf-8").read()
sources = [open(path, encoding="utf-8").read() for path in example_paths]
failures = []

blocks = re.findall(r"^```cpp\n(.*?)^```$", guide, re.S | re.M)
if not blocks:
    failures.append("the guide has no C++ block")
for block in blocks:
    if not any(block in source for source in sources):
        failures.append(f"in none of {', '.join(example_paths)} as it stands:\n{block}")

model = re.search(r"^```\n\$ sdk-example ((?:\S+ )*--model )state\.json\n(.*?)^```$", guide, re.S | re.M)
if not model:
    failures.append("the guide has no block of `sdk-example COMMAND --model` output")
else:
    with tempfile.TemporaryDirectory() as tmp:
        state = os.path.join(tmp, "state.json")
        with open(state, "w") as f:
            f.write('{"data":{"source":{"url":"x"}}}')
        run = subprocess.run([example, *model.group(1).split(), state], capture_output=True, text=True)
    if run.returncode != 0 or run.stdout != model.group(2):
        failures.append(f"sdk-example --model printed (status {run.returncode}):\n{run.stdout}{run.stderr}")

for failure in failures:
    print("FAIL:", failure, file=sys.stderr)
sys.exit(1 if failures else 0)
