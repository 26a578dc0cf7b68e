#!/usr/bin/env bash
# `make package`: the Debian packages of a finished build, the program
# (teleport-adapter) and the runtime for adapter authors (teleport-adapter-dev).
# CPack works in a scratch directory; only complete .deb files are moved into
# OUT_DIR (BUILD_DIR by default), and their paths are printed one a line.
#   [MAINTAINER="Name <address>"] scripts/package.sh BUILD_DIR [OUT_DIR]
set -euo pipefail
build=${1:?usage: $0 BUILD_DIR [OUT_DIR]}
dest=${2:-$build}
die() { echo "make package: $*" >&2; exit 1; }

[[ -f $build/CPackConfig.cmake && -x $build/teleport-adapter ]] ||
  die "no finished build in '$build': run 'make build' first (with the same ARCH or BUILD)"
if grep -q '^TPA_SANITIZE:BOOL=ON' "$build/CMakeCache.txt"; then
  die "'$build' is a sanitizer build: package a build without TPA_SANITIZE"
fi
tools=(cpack)
# dpkg-shlibdeps and file find the libraries a dynamic program needs.
grep -q '^STATIC:BOOL=ON' "$build/CMakeCache.txt" || tools+=(dpkg-shlibdeps file)
for tool in "${tools[@]}"; do
  command -v "$tool" >/dev/null || die "$tool not found; scripts/deps.sh package installs what is needed"
done

# MAINTAINER="Name <address>" (from `make package MAINTAINER=...`): the build
# is configured anew with it, which checks its form and writes it into the
# changelog and the packages' control files. One refused leaves the build's
# setting as it was.
if [[ -n ${MAINTAINER:-} ]]; then
  was=$(sed -n 's/^TPA_PACKAGE_MAINTAINER:STRING=//p' "$build/CMakeCache.txt")
  if ! cmake -DTPA_PACKAGE_MAINTAINER="$MAINTAINER" "$build" >/dev/null; then
    cmake -DTPA_PACKAGE_MAINTAINER="$was" "$build" >/dev/null
    die "MAINTAINER not taken; no package was written"
  fi
fi

# Every time in the packages (of their members and of each file) is
# SOURCE_DATE_EPOCH; when it is not set, the time of the last commit of the
# build's source, so that one commit gives the same packages, byte for byte,
# wherever and whenever it is built. Without git the times are those of now.
if [[ -z ${SOURCE_DATE_EPOCH:-} ]]; then
  source_dir=$(sed -n 's/^CMAKE_HOME_DIRECTORY:INTERNAL=//p' "$build/CMakeCache.txt")
  epoch=$(git -C "$source_dir" log -1 --format=%ct 2>/dev/null || true)
  if [[ $epoch =~ ^[0-9]+$ ]]; then export SOURCE_DATE_EPOCH=$epoch; fi
fi

out=$(mktemp -d "${TMPDIR:-/tmp}/tpa-package-XXXXXX")
trap 'rm -rf "$out"' EXIT
if ! cpack --config "$build/CPackConfig.cmake" -B "$out" >"$out/cpack.log" 2>&1; then
  cat "$out/cpack.log" >&2
  die "cpack failed; no package was written"
fi
debs=("$out"/*.deb)
[[ ${#debs[@]} -eq 2 && -f ${debs[0]} ]] || die "cpack made not the two packages: ${debs[*]}"
mkdir -p "$dest"
for made in "${debs[@]}"; do
  deb=$dest/$(basename "$made")
  # Copied beside its place and renamed, so no half-written package is ever there.
  cp "$made" "$deb.part" && mv -f "$deb.part" "$deb"
  echo "$deb"
done
