#!/usr/bin/env bash
# Makes the kernel run programs of another architecture through qemu-user
# (binfmt_misc), as qemu-user-static's own registration does on a host whose
# init system reads /usr/lib/binfmt.d (systemd-binfmt): the tests of a cross
# build start the build's programs, and those start others in turn, each of
# which must be emulated. Nothing is done where the handler is there already;
# otherwise binfmt_misc is mounted if it is not, and the package's entry is
# registered as it stands (as root; without root, the commands are printed).
#   scripts/qemu-binfmt.sh CPU    (aarch64)
set -euo pipefail
cpu=${1:?usage: $0 CPU}
die() { echo "qemu-binfmt: $*" >&2; exit 1; }

fs=/proc/sys/fs/binfmt_misc
entry=/usr/lib/binfmt.d/qemu-$cpu.conf
[[ -f $entry ]] || die "no $entry: scripts/deps.sh test-arm64 installs qemu-user-static"
registered() { [[ -f $fs/qemu-$cpu ]] && grep -qx enabled "$fs/qemu-$cpu"; }
registered && exit 0

if [[ $(id -u) -ne 0 ]]; then
  echo "The kernel does not run $cpu programs through qemu-user. As root:" >&2
  grep -q " $fs " /proc/mounts || echo "  mount -t binfmt_misc binfmt_misc $fs" >&2
  echo "  cat $entry > $fs/register" >&2
  exit 1
fi
if ! grep -q " $fs " /proc/mounts; then
  mount -t binfmt_misc binfmt_misc "$fs" ||
    die "binfmt_misc cannot be mounted here: the tests that start emulated programs cannot run"
fi
if [[ -f $fs/qemu-$cpu ]]; then
  echo 1 >"$fs/qemu-$cpu"  # registered, but turned off
else
  grep -v '^#' "$entry" >"$fs/register" || die "the kernel refused the entry of $entry"
fi
registered || die "qemu-$cpu is not enabled in $fs"
