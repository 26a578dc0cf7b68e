#!/usr/bin/env bash
# Compiles one case and passes when the compiler's first error line matches
# PATTERN and no other error follows it.
#   tests/compile_fail/first_error.sh PATTERN COMPILER ARGS...
set -uo pipefail
pattern=$1
shift
out=$(LC_ALL=C "$@" 2>&1)
errors=$(grep -E '(^|: )error: ' <<<"$out" || true)
first=$(head -n 1 <<<"$errors")
if [[ -z $errors ]] || ! grep -q -E -- "$pattern" <<<"$first" || [[ $(wc -l <<<"$errors") -ne 1 ]]; then
  printf 'FAIL: want one error, matching %s; the compiler printed:\n%s\n' "$pattern" "$out" >&2
  exit 1
fi
