#!/usr/bin/env bash
# Runs every libFuzzer target of a fuzz build for SECONDS each (default 60).
# Each starts from its committed seeds, fuzz/corpus/NAME/ (fuzz/seeds.sh
# writes them), and from its working corpus, kept in BUILD/corpus/NAME, which
# takes whatever new inputs the run finds. Fails on the first finding.
#   fuzz/run.sh build-fuzz 60
set -euo pipefail
build=$(realpath "${1:-build-fuzz}")
seconds=${2:-60}
seeds_root=$(cd "$(dirname "$0")" && pwd)/corpus
for fuzzer in "$build"/fuzz/*_fuzz; do
  name=$(basename "$fuzzer")
  corpus="$build/corpus/$name"
  mkdir -p "$corpus" "$build/findings/$name"
  dirs=("$corpus")
  [[ -d "$seeds_root/$name" ]] && dirs+=("$seeds_root/$name")
  options=()
  case $name in
    # Archives may declare any size: no single allocation may follow one.
    tar_reader_fuzz | gzip_tar_fuzz) options+=(-malloc_limit_mb=16) ;;
    # Their seeds at the nesting limit (20 KB and more) would set the length of
    # every mutation and slow the runs five to forty times: mutations stay
    # within 4 KiB, and a longer seed is cut there (the tests replay it whole).
    json_fuzz | state_load_fuzz) options+=(-max_len=4096) ;;
  esac
  echo "== $name for ${seconds}s"
  (cd "$build/findings/$name" &&
    "$fuzzer" -max_total_time="$seconds" -print_final_stats=1 "${options[@]}" "${dirs[@]}" 2>&1 | tail -n 12)
done
