#!/usr/bin/env bash
# `make check-package`: builds both Debian packages of a finished build in a
# scratch directory and runs lintian on them; an error or a warning fails.
# Exits with 77 when lintian is not installed (the test's skip code).
#   scripts/check-package.sh BUILD_DIR
set -euo pipefail
build=${1:?usage: $0 BUILD_DIR}
if ! command -v lintian >/dev/null; then
  echo "lintian not found, nothing checked; scripts/deps.sh check-package installs it" >&2
  exit 77
fi
here=$(dirname "$0")
out=$(mktemp -d "${TMPDIR:-/tmp}/tpa-check-package-XXXXXX")
trap 'rm -rf "$out"' EXIT
made=$("$here/package.sh" "$build" "$out")
mapfile -t debs <<<"$made"
lintian --fail-on error,warning "${debs[@]}"
echo "lintian: no error or warning in ${debs[*]##*/}"
