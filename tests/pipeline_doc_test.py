#!/usr/bin/env python3
"""The user's guide's pipeline, as a shell script, runs as it stands: against
a sample release whose teleport/teleport is a stub that prints how it was
started, served to the script's curl from a directory, with the program
under test as teleport-adapter. A release whose checksum file does not match
stops the job before anything runs.

  tests/pipeline_doc_test.py doc/user-guide.md BUILD_DIR/teleport-adapter
"""
import hashlib
import os
import re
import shutil
import subprocess
import sys
import tarfile
import tempfile

guide_path, program = sys.argv[1:3]
guide = open(guide_path, encoding="utf-8").read()
section = re.search(r"^## A pipeline from start to end\n(.*?)^## ", guide, re.M | re.S)
script = re.search(r"^```sh\n(.*?)^```", section.group(1), re.M | re.S).group(1) if section else None
if script is None:
    sys.exit(f"FAIL: {guide_path} has no shell script under 'A pipeline from start to end'")

VERSION = "9.8.7"
ARCHIVE = f"teleport-v{VERSION}-linux-amd64.tar.gz"

# curl -fsSL -o FILE URL, for file:// URLs: the sample's downloads.
CURL = """#!/bin/sh
while [ $# -gt 1 ]; do
  case $1 in -o) out=$2; shift ;; esac
  shift
done
cp "${1#file://}" "$out"
"""
# Where jq is not installed: the one kind of filter the script uses,
# '.a.b.c = "text"' on a file.
JQ = """#!/usr/bin/env python3
import json, re, sys
keys, value = re.fullmatch(r'((?:\\.\\w+)+) = "([^"]*)"', sys.argv[1]).groups()
state = json.load(open(sys.argv[2]))
node = state
for key in keys.split(".")[1:-1]:
    node = node.setdefault(key, {})
node[keys.split(".")[-1]] = value
print(json.dumps(state))
"""
STUB = """#!/bin/sh
echo "stub teleport: started as: $0 $*"
"""


def write(path, text, mode=0o644):
    with open(path, "w") as f:
        f.write(text)
    os.chmod(path, mode)


def run_job(tmp, name, sum_text=None):
    """Runs the script in a fresh job directory; returns (status, output, job directory)."""
    releases = os.path.join(tmp, "releases")
    job = os.path.join(tmp, name)
    os.makedirs(job)
    write(os.path.join(job, "teleport.yaml"), "auth_service: {enabled: true}\n")
    digest = hashlib.sha256(open(os.path.join(releases, ARCHIVE), "rb").read()).hexdigest()
    write(os.path.join(releases, ARCHIVE + ".sha256"), sum_text or f"{digest}  {ARCHIVE}\n")
    env = dict(os.environ, PATH=os.path.join(tmp, "bin") + os.pathsep + os.environ["PATH"],
               TELEPORT_VERSION=VERSION, TELEPORT_RELEASES="file://" + releases)
    run = subprocess.run(["sh", "-c", script], cwd=job, env=env, capture_output=True, text=True)
    return run.returncode, run.stdout + run.stderr, job


failures = []
with tempfile.TemporaryDirectory() as tmp:
    # The sample release: teleport/ with the stub in it, as a publisher packs it.
    tree = os.path.join(tmp, "tree", "teleport")
    os.makedirs(tree)
    write(os.path.join(tree, "teleport"), STUB, 0o755)
    os.makedirs(os.path.join(tmp, "releases"))
    with tarfile.open(os.path.join(tmp, "releases", ARCHIVE), "w:gz") as tar:
        tar.add(tree, arcname="teleport")

    bin_dir = os.path.join(tmp, "bin")
    os.makedirs(bin_dir)
    write(os.path.join(bin_dir, "curl"), CURL, 0o755)
    if shutil.which("jq") is None:
        write(os.path.join(bin_dir, "jq"), JQ, 0o755)
    os.symlink(os.path.abspath(program), os.path.join(bin_dir, "teleport-adapter"))

    status, out, job = run_job(tmp, "job")
    want = ["Teleport installed to opt/teleport/teleport",
            "stub teleport: started as: opt/teleport/teleport start --config teleport.yaml"]
    if status != 0 or out.splitlines() != want:
        failures.append(f"the job ended with {status}, printing {out!r}; want 0 and {want!r}")
    if os.listdir(os.path.join(job, "downloads")):
        failures.append(f"downloads left: {os.listdir(os.path.join(job, 'downloads'))}")

    status, out, job = run_job(tmp, "tampered", f"{'0' * 64}  {ARCHIVE}\n")
    if status != 1 or "checksum mismatch" not in out or "stub teleport" in out:
        failures.append(f"with a checksum that does not match, the job ended with {status}, printing {out!r}")
    if os.path.exists(os.path.join(job, "opt", "teleport")):
        failures.append("with a checksum that does not match, the release was unpacked")

for failure in failures:
    print("FAIL:", failure, file=sys.stderr)
sys.exit(1 if failures else 0)
