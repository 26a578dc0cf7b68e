#!/usr/bin/env bash
# `make package`: the Debian package of a finished build. CPack works in a
# scratch directory; only the complete .deb is moved into BUILD_DIR.
#   scripts/package.sh BUILD_DIR
set -euo pipefail
build=${1:?usage: $0 BUILD_DIR}
die() { echo "make package: $*" >&2; exit 1; }

[[ -f $build/CPackConfig.cmake && -x $build/teleport-adapter ]] ||
  die "no finished build in '$build': run 'make build' first (or pass BUILD=DIR)"
if grep -q '^TPA_SANITIZE:BOOL=ON' "$build/CMakeCache.txt"; then
  die "'$build' is a sanitizer build: package a build without TPA_SANITIZE"
fi
tools=(cpack)
# dpkg-shlibdeps and file find the libraries a dynamic program needs.
grep -q '^STATIC:BOOL=ON' "$build/CMakeCache.txt" || tools+=(dpkg-shlibdeps file)
for tool in "${tools[@]}"; do
  command -v "$tool" >/dev/null || die "$tool not found; scripts/deps.sh package installs what is needed"
done

out=$(mktemp -d "${TMPDIR:-/tmp}/tpa-package-XXXXXX")
trap 'rm -rf "$out"' EXIT
if ! cpack --config "$build/CPackConfig.cmake" -B "$out" >"$out/cpack.log" 2>&1; then
  cat "$out/cpack.log" >&2
  die "cpack failed; no package was written"
fi
debs=("$out"/*.deb)
[[ ${#debs[@]} -eq 1 && -f ${debs[0]} ]] || die "cpack made no single .deb: ${debs[*]}"
deb=$build/$(basename "${debs[0]}")
# Copied beside its place and renamed, so no half-written package is ever there.
cp "${debs[0]}" "$deb.part" && mv -f "$deb.part" "$deb"
echo "$deb"
dpkg-deb --field "$deb" Package Version Architecture Depends Recommends
