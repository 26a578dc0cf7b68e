#!/usr/bin/env bash
# `teleport-adapter install` against GNU tar, on three kinds of archive:
#   bench/install_bench.sh [BUILD_DIR] [ROUNDS]
# BUILD_DIR is a Release build (default: build).
#
# - release: a Teleport-sized release of about 400 MB (a handful of large
#   executables made of system binaries, which compress about as real ones do,
#   plus small files and two links), as .tar.gz and .tar, and installed over
#   an existing install, where every file and link is written under a new name
#   and renamed;
# - many small files: about 14,300 generated headers of a few KiB in 300
#   directories, as the data of a -dev package holds, as .tar and .tar.gz;
# - a deep tree: tens of entries 1,700 directories deep, run under
#   `ulimit -n 256`.
# install removes its archive, so GNU tar is timed as `tar -xf X && rm X`, and
# `cp X D/ && rm X` stands for the least any extraction of the .tar must do.
# Archives are packed with GNU tar (python's tarfile for the deep tree), gzip
# -6 for .tar.gz. Each round runs every command of a case once, in turn, into
# an empty directory, so all meet the same machine state; the page cache is
# written back before every run and not timed.
source "$(dirname "$0")/../scripts/lib.sh"
build=$(realpath "${1:-build}")
rounds=${2:-7}
need_driver
scratch install-bench

source "$(dirname "$0")/release_sample.sh"
make_release "$work"

# Many small files: C-header-like text of random identifiers, sizes spread
# around a few KiB, 300 directories one to four levels below usr/include.
python3 - "$work/small" 14300 300 <<'PY'
import os, random, sys
root, files, ndirs = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
rng = random.Random(7)
words = ["".join(rng.choice("abcdefghijklmnopqrstuvwxyz_") for _ in range(rng.randint(3, 12))) for _ in range(4000)]
dirs = [os.path.join(root, "usr", "include", *[f"pkg{rng.randrange(30)}" for _ in range(rng.choice([1, 2, 2, 3, 4]))], f"sub{i}")
        for i in range(ndirs)]
for d in dirs:
    os.makedirs(d, exist_ok=True)
for k in range(files):
    size = min(int(rng.lognormvariate(7.5, 1.0)), 200000)
    out, n = [], 0
    while n < size:
        line = "#define %s %s(%s)\n" % (rng.choice(words).upper(), rng.choice(words), rng.choice(words))
        out.append(line)
        n += len(line)
    with open(os.path.join(dirs[k % ndirs], f"f{k}.h"), "w") as f:
        f.write("".join(out)[:size])
os.makedirs(os.path.join(root, "teleport"))
with open(os.path.join(root, "teleport", "teleport"), "w") as f:
    f.write("#!/bin/sh\n")
PY
tar -C "$work/small" -cf "$work/small.tar" teleport usr
# The same tree as a manifest for bench_create_files, in the archive's order.
tar -tvf "$work/small.tar" | awk '{ if (substr($1, 1, 1) == "d") print "d", $6; else print "f", $3, $6 }' \
  > "$work/small.manifest"
gzip -6 -k "$work/small.tar"
small_files=$(find "$work/small" -type f | wc -l)
rm -rf "$work/small"

# A deep tree: eight branches 1,700 directories deep, each a single directory
# entry (its parents made on the way), with files at the bottom and half-way.
python3 - "$work/deep.tar" <<'PY'
import io, sys, tarfile
with tarfile.open(sys.argv[1], "w", format=tarfile.PAX_FORMAT) as t:
    def add(name, data=None):
        info = tarfile.TarInfo(name)
        info.mode = 0o755
        if data is None:
            info.type = tarfile.DIRTYPE
            t.addfile(info)
        else:
            info.size = len(data)
            t.addfile(info, io.BytesIO(data))
    add("teleport/")
    add("teleport/teleport", b"#!/bin/sh\n")
    for b in range(8):
        deep = "/".join([f"b{b}"] + ["d"] * 1700)
        add(deep + "/")
        for k in range(3):
            add(f"{deep}/f{k}", b"x" * 100)
        add("/".join([f"b{b}"] + ["d"] * 850) + "/mid", b"m")
PY

size() { echo $(( $(stat -c %s "$work/$1") >> 20 )); }
echo "### install: release .tar $(size release.tar) MiB, .tar.gz $(size release.tar.gz) MiB;" \
  "$small_files small files, .tar $(size small.tar) MiB, .tar.gz $(size small.tar.gz) MiB; deep tree of 1,700 levels"

python3 - "$rounds" "$work" "$driver" "$build/bench/bench_create_files" <<'PY'
import os, resource, statistics, subprocess, sys, time
rounds, work, driver, create_files_bin = int(sys.argv[1]), sys.argv[2], sys.argv[3], sys.argv[4]
out = os.path.join(work, "out")
state = os.path.join(work, "state.json")

def clear():
    # rm copes with trees deeper than PATH_MAX; shutil.rmtree recurses in Python.
    subprocess.run(["rm", "-rf", out], check=True)
    os.mkdir(out)

def fresh_link(archive):
    # Each run gets its own hard link of the archive to remove, as install does.
    link = os.path.join(work, "download" + os.path.splitext(archive)[1])
    if os.path.exists(link):
        os.unlink(link)
    os.link(os.path.join(work, archive), link)
    return link

def low_fd_limit():
    resource.setrlimit(resource.RLIMIT_NOFILE, (256, 256))

class Job:
    def __init__(self, label, archive, argv, remove=False, existing=False, limit=False, unpacks=True):
        self.label, self.archive, self.argv = label, archive, argv
        self.remove, self.existing, self.limit, self.unpacks = remove, existing, limit, unpacks
        self.timed_argv = None  # the command timed, when it is not argv itself

    def run(self):
        clear()
        link = fresh_link(self.archive)
        argv = [a.replace("ARCHIVE", link) for a in self.argv]
        if "install" in argv:
            with open(state, "w") as f:
                f.write('{"data":{"teleport":{"install":{"directory":"%s"}},"downloads":{"teleport":{"path":"%s"}}}}'
                        % (out, link))
            if self.existing:  # the same release installed before, untimed
                subprocess.run(argv, check=True, stdout=subprocess.DEVNULL)
                link = fresh_link(self.archive)
        if self.timed_argv is not None:
            argv = self.timed_argv
        os.sync()
        start = time.perf_counter()
        done = subprocess.run(argv, stdout=subprocess.DEVNULL, preexec_fn=low_fd_limit if self.limit else None)
        if self.remove:
            os.unlink(link)
        took = time.perf_counter() - start
        if done.returncode != 0 or (self.unpacks and not os.path.exists(os.path.join(out, "teleport", "teleport"))):
            sys.exit(f"{self.label} failed (exit {done.returncode}) or did not unpack teleport/teleport")
        return took

def install(archive, **kw):
    return Job("install", archive, [driver, "install", state], **kw)

def tar(flags, archive, **kw):
    return Job(f"tar {flags} X && rm X", archive, ["tar", flags, "ARCHIVE", "-C", out], remove=True, **kw)

# Over an existing install every file is replaced: the reference removes the
# old tree first and installs into the emptied directory (what unlinking each
# file before writing it, GNU tar's way, costs), so the difference is what
# writing under a new name and renaming adds.
def reinstall(archive):
    job = install(archive, existing=True)
    job.label = "rm -r old tree && install"
    job.timed_argv = ["sh", "-c", 'rm -rf "$1"/* && exec "$2" install "$3"', "sh", out, driver, state]
    return job

def create_files(archive):
    return Job("bench_create_files (from memory)", archive,
               [create_files_bin, os.path.join(work, "small.manifest"), out], unpacks=False)

cases = [
    # name, jobs (ours first, GNU tar second), aim for ours / GNU tar
    ("release .tar.gz", [install("release.tar.gz"), tar("-xzf", "release.tar.gz")], 0.35),
    ("release .tar", [install("release.tar"), tar("-xf", "release.tar"),
                      Job("cp X D/ && rm X", "release.tar", ["cp", "ARCHIVE", out + "/"], remove=True, unpacks=False)], 0.65),
    ("release .tar.gz over an existing install",
     [install("release.tar.gz", existing=True), reinstall("release.tar.gz"), install("release.tar.gz")], None),
    ("release .tar over an existing install",
     [install("release.tar", existing=True), reinstall("release.tar"), install("release.tar")], None),
    ("small files .tar", [install("small.tar"), tar("-xf", "small.tar"), create_files("small.tar")], 0.6),
    ("small files .tar.gz", [install("small.tar.gz"), tar("-xzf", "small.tar.gz")], 0.55),
    ("deep tree .tar, ulimit -n 256", [install("deep.tar", limit=True), tar("-xf", "deep.tar", limit=True)], 2.0),
]
for name, jobs, aim in cases:
    for job in jobs:
        job.run()  # warm-up
    times = [[] for _ in jobs]
    for _ in range(rounds):
        for job, t in zip(jobs, times):
            t.append(job.run())
    med = [statistics.median(t) for t in times]
    print(f"  {name}:")
    for job, t, m in zip(jobs, times, med):
        print(f"    {job.label + (' (over the same release)' if job.existing else ''):52s} median {m:.3f} s (min {min(t):.3f})")
    if aim is None:
        print(f"    new names and renames {100 * (med[0] / med[1] - 1):+.1f} % over removing the old tree first"
              f" (aim: at most +2 %); {100 * (med[0] / med[2] - 1):+.1f} % over a fresh install")
    elif jobs[-1].label.startswith("bench_create_files"):
        print(f"    ratio {med[0] / med[1]:.2f} of GNU tar (aim: at most {aim}); {med[0] / med[2]:.2f}x, and GNU tar"
              f" {med[1] / med[2]:.2f}x, the file system's least (the files made from memory)")
    else:
        print(f"    ratio {med[0] / med[1]:.2f} of GNU tar (aim: at most {aim})"
              + (f"; {med[0] / med[2]:.2f}x the copy" if len(med) > 2 else ""))
clear()
PY

for archive in release.tar.gz release.tar small.tar small.tar.gz deep.tar; do
  rm -rf "$work/out" && mkdir "$work/out"
  ln -f "$work/$archive" "$work/download-$archive"
  printf '{"data":{"teleport":{"install":{"directory":"%s"}},"downloads":{"teleport":{"path":"%s"}}}}' \
    "$work/out" "$work/download-$archive" > "$work/state.json"
  peak=$( { /usr/bin/time -v "$driver" install "$work/state.json" >/dev/null; } 2>&1 | awk -F: '/Maximum resident/ {print $2}')
  echo "  peak RSS of install on $archive: $((peak / 1024)).$(( (peak % 1024) * 10 / 1024 )) MB (aim: under 8 MB)"
done
rm -rf "$work/out"
