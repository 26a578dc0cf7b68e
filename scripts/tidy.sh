#!/usr/bin/env bash
# `make tidy`: clang-tidy, with the checks of .clang-tidy, over the program's
# and the runtime's sources (not the tests, their helpers, the fuzz targets or
# the benchmarks) as BUILD's compile_commands.json compiles them, and over the
# project's headers they include. Prints each finding once, compiler-style
# with the source path (a header included through BUILD/include/tpa/ under
# its own name), and fails on any.
#   scripts/tidy.sh BUILD_DIR [JOBS]
set -euo pipefail
build=$(realpath "${1:?usage: $0 BUILD_DIR [JOBS]}")
jobs=${2:-$(nproc)}
root=$(cd "$(dirname "$0")/.." && pwd)
db="$build/compile_commands.json"
[[ -f $db ]] || { echo "missing $db: configure $build first" >&2; exit 1; }

# The translation units: every source of the tree the build compiles but
# those of the tests.
mapfile -t sources < <(python3 - "$db" "$root" <<'PY'
import json, os, sys
db, root = sys.argv[1], sys.argv[2]
seen = set()
for entry in json.load(open(db)):
    path = os.path.realpath(os.path.join(entry["directory"], entry["file"]))
    rel = os.path.relpath(path, root)
    if rel.startswith("..") or rel.split(os.sep)[0] in ("tests", "fuzz", "bench", "build"):
        continue
    if os.path.basename(rel).endswith("_test.cpp") or path in seen:
        continue
    seen.add(path)
    print(path)
PY
)
((${#sources[@]} > 0)) || { echo "no sources in $db" >&2; exit 1; }

# The project's headers, from the source tree or through the build's include root.
headers="^($root|$build/include/tpa)/"
out=$(mktemp)
err=$(mktemp)
trap 'rm -f "$out" "$err"' EXIT
status=0
printf '%s\0' "${sources[@]}" |
  xargs -0 -P "$jobs" -n 1 clang-tidy-14 -p "$build" --quiet --header-filter="$headers" >"$out" 2>"$err" ||
  status=$?
# Findings, each once (a header's come from every source that includes it),
# named by their path in the tree.
findings=$(grep -E '^/[^:]+:[0-9]+:[0-9]+: (warning|error): ' "$out" |
  sed -e "s#^$build/include/tpa/##" -e "s#^$root/##" | sort -u | sort -s -t: -k1,1 -k2,2n -k3,3n || true)
if [[ -n $findings ]]; then
  printf '%s\n' "$findings"
  echo "clang-tidy: $(wc -l <<<"$findings") findings in ${#sources[@]} sources" >&2
  exit 1
fi
# clang-tidy fails without a finding when a source does not compile.
if ((status != 0)); then
  cat "$out" "$err" >&2
  echo "clang-tidy failed" >&2
  exit 1
fi
echo "clang-tidy: no finding in ${#sources[@]} sources"
