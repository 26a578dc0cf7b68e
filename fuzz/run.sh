#!/usr/bin/env bash
# Runs every libFuzzer target of a fuzz build for SECONDS each (default 60),
# with its corpus kept in BUILD/corpus/NAME. Fails on the first finding.
#   fuzz/run.sh build-fuzz 60
set -euo pipefail
build=$(realpath "${1:-build-fuzz}")
seconds=${2:-60}
for fuzzer in "$build"/fuzz/*_fuzz; do
  name=$(basename "$fuzzer")
  corpus="$build/corpus/$name"
  mkdir -p "$corpus" "$build/findings/$name"
  echo "== $name for ${seconds}s"
  (cd "$build/findings/$name" && "$fuzzer" -max_total_time="$seconds" -print_final_stats=1 "$corpus" 2>&1 | tail -n 12)
done
