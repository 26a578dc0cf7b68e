#!/usr/bin/env bash
# `make format-check`: the C and C++ lines changed since BASE (in commits and
# in the working tree; untracked files aside) must be laid out as
# .clang-format says. Prints what clang-format would change and fails if
# anything. Lines that were not changed are not looked at.
#
# BASE, when not given: where the branch left main, the merge base of HEAD
# with origin/main (else with main). On main itself, as in a fresh clone, that
# is HEAD, and the last commit is checked instead (for a merge, all it brought
# in); a clone without the commit before HEAD has nothing to compare with and
# passes.
#   scripts/format-check.sh [BASE]
set -euo pipefail
cd "$(dirname "$0")/.."
base=${1:-}
if [[ -z $base ]]; then
  for ref in origin/main main; do
    if git rev-parse -q --verify "$ref^{commit}" >/dev/null; then
      base=$(git merge-base HEAD "$ref")
      break
    fi
  done
  if [[ -z $base || $base == "$(git rev-parse HEAD)" ]]; then
    if ! base=$(git rev-parse -q --verify 'HEAD~1^{commit}'); then
      echo "format-check: no commit before HEAD to compare with, nothing checked"
      exit 0
    fi
  fi
fi
# git clang-format ends with 0 whether or not it finds something to change:
# a diff in what it prints is the finding.
out=$(git clang-format-14 --binary clang-format-14 --extensions c,h,cpp --style file --diff "$base")
since=$(git rev-parse --short "$base")
if grep -q '^diff --git ' <<<"$out"; then
  printf '%s\n' "$out"
  echo "format-check: the lines above, changed since $since, differ from the layout of .clang-format" >&2
  echo "  git clang-format-14 --extensions c,h,cpp $since   formats them in place" >&2
  exit 1
fi
echo "format-check: the lines changed since $since are formatted"
