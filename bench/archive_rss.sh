#!/usr/bin/env bash
# Peak memory of `teleport-adapter install` on every archive of the archive
# fuzzers' corpora: the committed seeds and a fuzz build's working corpus.
#   bench/archive_rss.sh [BUILD_DIR] [FUZZ_BUILD_DIR]
# BUILD_DIR is a Release build (default: build), FUZZ_BUILD_DIR the fuzz build
# whose corpus/ is read too (default: build-fuzz). Inputs of tar_reader_fuzz
# lose their first byte (it only steers the fuzzer) and are installed as .tar,
# those of gzip_tar_fuzz as .tar.gz. Prints the largest peak and its input.
source "$(dirname "$0")/../scripts/lib.sh"
build=$(realpath "${1:-build}")
fuzz_build=${2:-build-fuzz}
need_driver
root=$(cd "$(dirname "$0")/.." && pwd)
scratch rss

max=0 worst="" count=0
for name in tar_reader_fuzz gzip_tar_fuzz; do
  for dir in "$root/fuzz/corpus/$name" "$fuzz_build/corpus/$name"; do
    [[ -d $dir ]] || continue
    for input in "$dir"/*; do
      [[ -f $input ]] || continue
      rm -rf "$work/out" && mkdir "$work/out"
      if [[ $name == tar_reader_fuzz ]]; then
        archive="$work/a.tar"
        tail -c +2 "$input" > "$archive"
      else
        archive="$work/a.tar.gz"
        cp "$input" "$archive"
      fi
      printf '{"data":{"teleport":{"install":{"directory":"%s"}},"downloads":{"teleport":{"path":"%s"}}}}' \
        "$work/out" "$archive" > "$work/state.json"
      /usr/bin/time -o "$work/peak" -f %M "$driver" install "$work/state.json" >/dev/null 2>&1 || true
      peak=$(tail -n 1 "$work/peak")
      count=$((count + 1))
      if (( peak > max )); then max=$peak worst=$input; fi
    done
  done
done
echo "  peak RSS of install over $count corpus archives: at most $((max / 1024)).$(( (max % 1024) * 10 / 1024 )) MB ($worst)"
