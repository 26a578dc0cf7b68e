# shellcheck shell=bash
# The opening lines the test and benchmark scripts share, sourced first:
#   source "$(dirname "$0")/../scripts/lib.sh"
set -euo pipefail

# fail MESSAGE: ends the script with 1, saying why.
fail() { echo "FAIL: $*" >&2; exit 1; }

# scratch NAME: $work, a new directory, removed when the script exits.
scratch() {
  work=$(mktemp -d "${TMPDIR:-/tmp}/tpa-$1-XXXXXX")
  trap 'rm -rf "$work"' EXIT
}

# quiet COMMAND...: runs COMMAND; what it prints shows only when it fails, and
# then the script fails too.
quiet() { "$@" >"$work/log" 2>&1 || { cat "$work/log" >&2; fail "$*"; }; }

# need_driver: $driver, the teleport-adapter of the build in $build, which
# must have been built.
need_driver() {
  # shellcheck disable=SC2154 # build is set by the script that sources this file
  driver="$build/teleport-adapter"
  [[ -x $driver ]] || { echo "missing $driver: build first" >&2; exit 1; }
}
