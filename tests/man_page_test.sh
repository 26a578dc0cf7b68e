#!/usr/bin/env bash
# The manual page formats without a single warning from groff (as lintian
# checks it, through man) and names the project's version. Exits with 77 when
# neither man nor groff is installed (the test's skip code).
#   tests/man_page_test.sh PAGE VERSION
source "$(dirname "$0")/../scripts/lib.sh"
page=${1:?usage: $0 PAGE VERSION} version=${2:?usage: $0 PAGE VERSION}

if command -v man >/dev/null; then
  check=(env LC_ALL=C.UTF-8 MANROFFSEQ='' MANWIDTH=80 man --warnings -E UTF-8 -l -Tutf8 -Z "$page")
elif command -v groff >/dev/null; then
  check=(groff -ww -z -t -man -Tutf8 "$page")
else
  echo "neither man nor groff found, the manual page is not checked; scripts/deps.sh test installs man-db" >&2
  exit 77
fi
warnings=$("${check[@]}" 2>&1 >/dev/null) || fail "${check[*]} failed: $warnings"
[[ -z $warnings ]] || fail "$page: $warnings"

th=$(grep -m1 '^\.TH ' "$page")
[[ $th == *"\"teleport\\-adapter $version\""* ]] || fail "$page names another version than $version: $th"
echo "man page test passed"
