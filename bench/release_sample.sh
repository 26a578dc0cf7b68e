# shellcheck shell=bash
# Sourced by the install benchmarks: make_release WORK writes WORK/release.tar
# and WORK/release.tar.gz (GNU tar, gzip -6), a Teleport-sized release of about
# 400 MB: a handful of large executables made of system binaries, which
# compress about as real ones do, plus small files and two links. Sets
# release_unpacked_bytes.
make_release() {
  local work=$1
  # Large, executable-like files: system binaries one after another, each file
  # starting from another binary so the files differ.
  local -a binaries
  mapfile -t binaries < <(find /usr/bin /usr/sbin /usr/lib/x86_64-linux-gnu -maxdepth 1 -type f -size +200k 2>/dev/null | sort)
  (( ${#binaries[@]} > 0 )) || { echo "no system binaries found to build the sample from" >&2; return 1; }
  fill() {  # fill FILE MEGABYTES START
    local file=$1 mb=$2 start=$3 n=${#binaries[@]}
    # The loop ends when head has its fill and cat meets the closed pipe.
    for ((i = 0; ; i++)); do cat "${binaries[$(((start + i) % n))]}" || break; done 2>/dev/null |
      head -c "$((mb << 20))" > "$file" || true
  }
  local src="$work/src/teleport"
  mkdir -p "$src/examples/systemd" "$src/examples/chart"
  fill "$src/teleport" 160 0
  fill "$src/tctl" 110 7
  fill "$src/tsh" 90 13
  fill "$src/tbot" 50 29
  chmod 0755 "$src/teleport" "$src/tctl" "$src/tsh" "$src/tbot"
  printf 'Teleport\n' > "$src/README.md"
  head -c 12000 /usr/share/common-licenses/Apache-2.0 > "$src/LICENSE" 2>/dev/null || printf 'license\n' > "$src/LICENSE"
  printf '#!/bin/sh\ncp teleport tctl tsh tbot /usr/local/bin\n' > "$src/install"
  for i in $(seq 1 40); do printf 'unit %d\n' "$i" > "$src/examples/systemd/teleport-$i.service"; done
  head -c 300000 /usr/bin/env > "$src/examples/chart/values.bin"
  # Links, which an install over an existing one replaces as it does files.
  ln -s teleport-1.service "$src/examples/systemd/teleport.service"
  ln -s chart "$src/examples/current"
  # shellcheck disable=SC2034 # read by the scripts that source this file
  release_unpacked_bytes=$(du -sb "$src" | cut -f1)
  tar -C "$work/src" -cf "$work/release.tar" teleport
  gzip -6 -k "$work/release.tar"
  rm -rf "$work/src"
}
