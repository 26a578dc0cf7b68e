#!/usr/bin/env bash
# The program as built carries the hardening cmake/TpaHardening.cmake gives
# it, as readelf shows it: a position-independent executable, its relocated
# data read-only once loaded and every symbol bound at start, functions with
# a stack protector, and, in a build that fortifies, calls to the C library's
# checking variants (__snprintf_chk, ...).
#   tests/hardening_test.sh PROGRAM fortified|unfortified
set -euo pipefail
program=${1:?usage: $0 PROGRAM fortified|unfortified} fortify=${2:?usage: $0 PROGRAM fortified|unfortified}
fail() { echo "FAIL: $program: $*" >&2; exit 1; }

header=$(readelf -hW "$program") dynamic=$(readelf -dW "$program")
segments=$(readelf -lW "$program") symbols=$(readelf -sW "$program")
grep -q 'Type: *DYN' <<<"$header" || fail "not position-independent: $(grep 'Type:' <<<"$header")"
grep -q 'FLAGS_1.*PIE' <<<"$dynamic" || fail "no PIE flag in the dynamic section"
grep -q 'FLAGS_1.*NOW' <<<"$dynamic" || fail "symbols bound lazily (no BIND_NOW)"
grep -q 'GNU_RELRO' <<<"$segments" || fail "no read-only segment after relocation (GNU_RELRO)"
grep -q ' __stack_chk_fail\b' <<<"$symbols" || fail "no function has a stack protector"
what="PIE, BIND_NOW, GNU_RELRO, stack protector"
if [[ $fortify == fortified ]]; then
  checked=$(grep -v ' __stack_chk_fail\b' <<<"$symbols" | grep -E ' __[a-z0-9_]+_chk(@|$)' || true)
  [[ -n $checked ]] || fail "no call to a checking variant of the C library (_FORTIFY_SOURCE)"
  what+=", fortified calls"
fi
echo "$program: $what"
