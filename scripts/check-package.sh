#!/usr/bin/env bash
# `make check-package`: builds both Debian packages of a finished build in a
# scratch directory and runs lintian on them; an error, a warning or a
# hardening tag (at any level) fails.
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
status=0
report=$(lintian --fail-on error,warning --display-info "${debs[@]}") || status=$?
[[ -z $report ]] || printf '%s\n' "$report"
((status == 0)) || exit "$status"
if grep -q ': hardening-' <<<"$report"; then
  echo "lintian: the build lost hardening that cmake/TpaHardening.cmake gives it" >&2
  exit 1
fi
echo "lintian: no error, warning or hardening tag in ${debs[*]##*/}"
