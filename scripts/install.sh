#!/usr/bin/env bash
# `make install`: installs a finished build under PREFIX (DESTDIR in front when
# set) as a whole or not at all. The files are staged in a scratch directory
# first, then copied beside their places under temporary names, and only when
# every copy is complete renamed into place; a failure on the way removes what
# was copied and the directories made for it.
#   scripts/install.sh BUILD_DIR PREFIX
set -euo pipefail
build=${1:?usage: $0 BUILD_DIR PREFIX}
prefix=${2:?usage: $0 BUILD_DIR PREFIX}
die() { echo "make install: $*" >&2; exit 1; }

command -v cmake >/dev/null || die "cmake not found; install it with: apt-get install cmake"
[[ $prefix == /* ]] || die "PREFIX must be an absolute path, not '$prefix'"
[[ -f $build/cmake_install.cmake && -x $build/teleport-adapter ]] ||
  die "no finished build in '$build': run 'make build' first (or pass BUILD=DIR)"
if grep -q '^TPA_SANITIZE:BOOL=ON' "$build/CMakeCache.txt"; then
  die "'$build' is a sanitizer build: install from a build without TPA_SANITIZE"
fi

stage=$(mktemp -d "${TMPDIR:-/tmp}/tpa-install-XXXXXX")
trap 'rm -rf "$stage"' EXIT
if ! DESTDIR=$stage cmake --install "$build" --prefix "$prefix" >"$stage.log" 2>&1; then
  cat "$stage.log" >&2; rm -f "$stage.log"
  die "staging failed; nothing was installed"
fi
rm -f "$stage.log"
root=$stage$prefix
dest=${DESTDIR:-}$prefix

made_dirs=()  # directories this run made, parents first
temps=()      # copies under their temporary names
undo() {
  rm -f "${temps[@]}"
  for ((i = ${#made_dirs[@]} - 1; i >= 0; i--)); do rmdir "${made_dirs[i]}" 2>/dev/null || true; done
  die "$1; nothing was installed"
}
make_dir() {
  [[ -d $1 ]] && return 0
  make_dir "$(dirname "$1")"
  mkdir "$1" || undo "cannot make directory $1"
  made_dirs+=("$1")
}

make_dir "$dest"
mapfile -d '' dirs < <(cd "$root" && find . -mindepth 1 -type d -print0)
for d in "${dirs[@]}"; do make_dir "$dest/${d#./}"; done
mapfile -d '' files < <(cd "$root" && find . ! -type d -print0)
for f in "${files[@]}"; do
  tmp="$dest/${f#./}.tpa-install-$$"
  temps+=("$tmp")
  cp -P --preserve=mode,timestamps "$root/${f#./}" "$tmp" || undo "cannot write $tmp"
done
for f in "${files[@]}"; do mv -fT "$dest/${f#./}.tpa-install-$$" "$dest/${f#./}"; done
echo "installed ${#files[@]} files under $dest: bin/teleport-adapter, the runtime libraries, headers and CMake package"
