#!/usr/bin/env bash
# Unpacking a Teleport-sized release archive: `teleport-adapter install`
# against GNU tar.
#   bench/install_bench.sh [BUILD_DIR] [ROUNDS]
# BUILD_DIR is a Release build (default: build).
# A release tree of about 400 MB (a handful of large executables made of system
# binaries, which compress about as real ones do, plus small files) is packed
# with GNU tar, and gzip -6 for the .tar.gz. Each round extracts into an empty
# directory with each command in turn, so the two always meet the same machine
# state; the page cache is written back before every run and not timed.
set -euo pipefail
build=$(realpath "${1:-build}")
rounds=${2:-7}
driver="$build/teleport-adapter"
[[ -x $driver ]] || { echo "missing $driver: build first" >&2; exit 1; }
work=$(mktemp -d "${TMPDIR:-/tmp}/tpa-install-bench-XXXXXX")
trap 'rm -rf "$work"' EXIT

# Large, executable-like files: system binaries one after another, each file
# starting from another binary so the files differ.
mapfile -t binaries < <(find /usr/bin /usr/sbin /usr/lib/x86_64-linux-gnu -maxdepth 1 -type f -size +200k 2>/dev/null | sort)
(( ${#binaries[@]} > 0 )) || { echo "no system binaries found to build the sample from" >&2; exit 1; }
fill() {  # fill FILE MEGABYTES START
  local file=$1 mb=$2 start=$3 n=${#binaries[@]}
  # The loop ends when head has its fill and cat meets the closed pipe.
  for ((i = 0; ; i++)); do cat "${binaries[$(((start + i) % n))]}" || break; done 2>/dev/null |
    head -c "$((mb << 20))" > "$file" || true
}
src="$work/src/teleport"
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
tar -C "$work/src" -cf "$work/release.tar" teleport
gzip -6 -k "$work/release.tar"
unpacked=$(du -sb "$src" | cut -f1)
echo "### install: release of $((unpacked >> 20)) MiB unpacked, .tar.gz $(( $(stat -c %s "$work/release.tar.gz") >> 20 )) MiB"

out="$work/out"
python3 - "$rounds" "$out" "$driver" "$work/release.tar.gz" "$work/release.tar" <<'PY'
import os, shutil, statistics, subprocess, sys, time
rounds, out, driver, tgz, tar = int(sys.argv[1]), sys.argv[2], sys.argv[3], sys.argv[4], sys.argv[5]
work = os.path.dirname(out)
state = os.path.join(work, "state.json")

def install(archive):
    # install removes its archive: it gets a fresh hard link of the release each run.
    download = os.path.join(work, "download" + os.path.splitext(archive)[1])
    def prepare():
        if os.path.exists(download):
            os.unlink(download)
        os.link(archive, download)
        with open(state, "w") as f:
            f.write('{"data":{"teleport":{"install":{"directory":"%s"}},"downloads":{"teleport":{"path":"%s"}}}}' % (out, download))
    return prepare, [driver, "install", state]

pairs = [
    ("tar.gz", install(tgz), (None, ["tar", "-xzf", tgz, "-C", out]), 0.35),
    ("tar", install(tar), (None, ["tar", "-xf", tar, "-C", out]), 0.5),
]
def run(job):
    prepare, cmd = job
    shutil.rmtree(out, ignore_errors=True)
    os.mkdir(out)
    if prepare:
        prepare()
    os.sync()
    start = time.perf_counter()
    subprocess.run(cmd, check=True, stdout=subprocess.DEVNULL)
    took = time.perf_counter() - start
    if not os.path.exists(os.path.join(out, "teleport", "teleport")):
        sys.exit(f"{cmd[0]} did not unpack teleport/teleport")
    return took
for name, ours, theirs, aim in pairs:
    run(ours); run(theirs)  # warm-up
    a, b = [], []
    for _ in range(rounds):
        a.append(run(ours))
        b.append(run(theirs))
    ma, mb = statistics.median(a), statistics.median(b)
    print(f"  .{name:7s} install median {ma:.3f} s (min {min(a):.3f})  GNU tar median {mb:.3f} s (min {min(b):.3f})"
          f"  ratio {ma / mb:.2f} (aim: at most {aim})")
shutil.rmtree(out, ignore_errors=True)
PY

for archive in release.tar.gz release.tar; do
  rm -rf "$out" && mkdir "$out"
  ln -f "$work/$archive" "$work/download-$archive"
  printf '{"data":{"teleport":{"install":{"directory":"%s"}},"downloads":{"teleport":{"path":"%s"}}}}' \
    "$out" "$work/download-$archive" > "$work/state.json"
  peak=$( { /usr/bin/time -v "$driver" install "$work/state.json" >/dev/null; } 2>&1 | awk -F: '/Maximum resident/ {print $2}')
  echo "  peak RSS of install on $archive: $((peak / 1024)).$(( (peak % 1024) * 10 / 1024 )) MB (aim: under 8 MB)"
done
