#!/usr/bin/env bash
# Unpacking an archive of many small files: `teleport-adapter install` against
# GNU tar, and the system calls the install makes per entry.
#   bench/many_files_bench.sh [BUILD_DIR] [ROUNDS]
# BUILD_DIR is a Release build (default: build). The tree holds about 14,000
# files of 100 bytes to 16 KiB in 300 directories, plus teleport/teleport;
# it is packed with GNU tar, and gzip -6 for the .tar.gz. Each round extracts
# into an empty directory with each command in turn; the page cache is written
# back before every run and not timed. With strace installed, one more install
# of each archive is counted with `strace -c -f`.
source "$(dirname "$0")/../scripts/lib.sh"
build=$(realpath "${1:-build}")
rounds=${2:-7}
need_driver
scratch many-bench

python3 - "$work/src" <<'PY'
import os, random, sys
root = os.path.join(sys.argv[1], "teleport")
rng = random.Random(7)
words = [bytes(rng.choice(b"abcdefghijklmnop \n") for _ in range(64)) for _ in range(64)]
os.makedirs(root)
with open(os.path.join(root, "teleport"), "wb") as f:
    f.write(b"#!/bin/sh\n")
for d in range(300):
    sub = os.path.join(root, "lib", f"pkg{d // 20}", f"mod{d}")
    os.makedirs(sub)
    for i in range(47):
        size = int(rng.lognormvariate(7.0, 1.0)) % 16384 + 100
        body = b"".join(rng.choice(words) for _ in range(size // 64 + 1))[:size]
        with open(os.path.join(sub, f"file{i}.txt"), "wb") as f:
            f.write(body)
PY
tar -C "$work/src" -cf "$work/many.tar" teleport
gzip -6 -k "$work/many.tar"
entries=$(tar -tf "$work/many.tar" | wc -l)
echo "### install of $entries entries: .tar $(( $(stat -c %s "$work/many.tar") >> 20 )) MiB," \
  ".tar.gz $(( $(stat -c %s "$work/many.tar.gz") >> 20 )) MiB"

out="$work/out"
state="$work/state.json"
prepare() {  # prepare ARCHIVE: a fresh hard link for install to remove, and its state file
  local download="$work/download.${1##*.}"
  rm -f "$download" && ln "$1" "$download"
  printf '{"data":{"teleport":{"install":{"directory":"%s"}},"downloads":{"teleport":{"path":"%s"}}}}' \
    "$out" "$download" > "$state"
}
python3 - "$rounds" "$out" "$driver" "$work/many.tar.gz" "$work/many.tar" <<'PY'
import os, shutil, statistics, subprocess, sys, time
rounds, out, driver, tgz, tar = int(sys.argv[1]), sys.argv[2], sys.argv[3], sys.argv[4], sys.argv[5]
work = os.path.dirname(out)
state = os.path.join(work, "state.json")

def run(archive, ours):
    shutil.rmtree(out, ignore_errors=True)
    os.mkdir(out)
    if ours:
        # install removes its archive: it gets a fresh hard link each run.
        download = os.path.join(work, "download" + os.path.splitext(archive)[1])
        if os.path.exists(download):
            os.unlink(download)
        os.link(archive, download)
        with open(state, "w") as f:
            f.write('{"data":{"teleport":{"install":{"directory":"%s"}},"downloads":{"teleport":{"path":"%s"}}}}' % (out, download))
        cmd = [driver, "install", state]
    else:
        cmd = ["tar", "-xzf" if archive.endswith(".gz") else "-xf", archive, "-C", out]
    os.sync()
    start = time.perf_counter()
    subprocess.run(cmd, check=True, stdout=subprocess.DEVNULL)
    return time.perf_counter() - start

for name, archive in (("tar.gz", tgz), ("tar", tar)):
    run(archive, True); run(archive, False)  # warm-up
    a, b = [], []
    for _ in range(rounds):
        a.append(run(archive, True))
        b.append(run(archive, False))
    ma, mb = statistics.median(a), statistics.median(b)
    print(f"  .{name:7s} install median {ma:.3f} s (min {min(a):.3f})  GNU tar median {mb:.3f} s (min {min(b):.3f})"
          f"  ratio {ma / mb:.2f}")
PY

if command -v strace >/dev/null; then
  for archive in many.tar many.tar.gz; do
    rm -rf "$out" && mkdir "$out"
    prepare "$work/$archive"
    strace -c -f -S calls -o "$work/strace.txt" "$driver" install "$state" >/dev/null
    calls=$(awk '$NF == "total" {print $4}' "$work/strace.txt")
    echo "  system calls of install on $archive: $calls, $(python3 -c "print(f'{$calls / $entries:.2f}')") per entry"
    awk 'NR > 2 && $NF != "total" && $1 !~ /^-/ {print "    " $0}' "$work/strace.txt" | head -n 8
  done
fi
