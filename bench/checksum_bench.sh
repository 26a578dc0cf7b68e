#!/usr/bin/env bash
# A .tar.gz release installed with its published checksum file beside it
# (ARCHIVE.sha256, as sha256sum writes it), against GNU tar unpacking and
# removing the same archive, `tar -xzf X && rm X`. The install without the
# checksum file runs in the same rounds, to show what the check costs.
#   bench/checksum_bench.sh [BUILD_DIR] [ROUNDS]
# BUILD_DIR is a Release build (default: build).
# The release is bench/install_bench.sh's (bench/release_sample.sh). Each round runs each command in turn into
# an empty directory; the page cache is written back before every run and not timed.
source "$(dirname "$0")/../scripts/lib.sh"
build=$(realpath "${1:-build}")
rounds=${2:-7}
need_driver
scratch checksum-bench

source "$(dirname "$0")/release_sample.sh"
make_release "$work"
rm "$work/release.tar"
# The published line names the file as downloaded.
(cd "$work" && sha256sum release.tar.gz | sed 's/release/download/' > release.sha256)
echo "### install with a checksum file: release of $(( release_unpacked_bytes >> 20 )) MiB unpacked," \
     ".tar.gz $(( $(stat -c %s "$work/release.tar.gz") >> 20 )) MiB"

python3 - "$rounds" "$work" "$driver" <<'PY'
import os, shutil, statistics, subprocess, sys, time
rounds, work, driver = int(sys.argv[1]), sys.argv[2], sys.argv[3]
out = os.path.join(work, "out")
release = os.path.join(work, "release.tar.gz")
download = os.path.join(work, "download.tar.gz")
state = os.path.join(work, "state.json")

def fresh_download(with_sum):
    # Both remove what they unpack: each run gets a fresh hard link of the release.
    for p in (download, download + ".sha256"):
        if os.path.exists(p):
            os.unlink(p)
    os.link(release, download)
    if with_sum:
        shutil.copyfile(os.path.join(work, "release.sha256"), download + ".sha256")

def install(with_sum):
    def prepare():
        fresh_download(with_sum)
        with open(state, "w") as f:
            f.write('{"data":{"teleport":{"install":{"directory":"%s"}},"downloads":{"teleport":{"path":"%s"}}}}' % (out, download))
    return prepare, [driver, "install", state]

jobs = {
    "install, checksum": install(True),
    "install, none": install(False),
    "tar -xzf && rm": (lambda: fresh_download(False), ["sh", "-c", 'tar -xzf "$0" -C "$1" && rm "$0"', download, out]),
}
def run(job):
    prepare, cmd = job
    shutil.rmtree(out, ignore_errors=True)
    os.mkdir(out)
    prepare()
    os.sync()
    start = time.perf_counter()
    subprocess.run(cmd, check=True, stdout=subprocess.DEVNULL)
    took = time.perf_counter() - start
    if not os.path.exists(os.path.join(out, "teleport", "teleport")) or os.path.exists(download):
        sys.exit(f"{cmd[0]} did not unpack teleport/teleport and remove the archive")
    return took
times = {name: [] for name in jobs}
for job in jobs.values():
    run(job)  # warm-up
for _ in range(rounds):
    for name, job in jobs.items():
        times[name].append(run(job))
tar = statistics.median(times["tar -xzf && rm"])
for name, t in times.items():
    m = statistics.median(t)
    aim = "  (aim: at most 0.40)" if name == "install, checksum" else ""
    print(f"  {name:18s} median {m:.3f} s (min {min(t):.3f})  ratio to tar {m / tar:.2f}{aim}")
shutil.rmtree(out, ignore_errors=True)
PY

rm -rf "$work/out" && mkdir "$work/out"
ln -f "$work/release.tar.gz" "$work/download.tar.gz"
cp "$work/release.sha256" "$work/download.tar.gz.sha256"
printf '{"data":{"teleport":{"install":{"directory":"%s"}},"downloads":{"teleport":{"path":"%s"}}}}' \
  "$work/out" "$work/download.tar.gz" > "$work/state.json"
peak=$( { /usr/bin/time -v "$driver" install "$work/state.json" >/dev/null; } 2>&1 | awk -F: '/Maximum resident/ {print $2}')
echo "  peak RSS of install with a checksum file: $((peak / 1024)).$(( (peak % 1024) * 10 / 1024 )) MB (aim: under 8 MB)"
