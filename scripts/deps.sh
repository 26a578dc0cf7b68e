#!/usr/bin/env bash
# Installs the Debian packages a make target needs: with apt-get when run as
# root, otherwise prints the exact apt-get line and stops.
#   scripts/deps.sh build|test|bench|fuzz|package|check-package|static|test-static
#   scripts/deps.sh format-check|tidy|shellcheck
set -euo pipefail

# ISA-L, zlib and libcrypto are opened at run time (their headers, and the
# libraries for the programs to open).
build=(cmake make g++ libisal-dev zlib1g-dev libssl-dev)
package=(cmake dpkg-dev file)  # a finished build is packaged
check_package=("${package[@]}" lintian)
# The tests also check the manual page (man-db, which brings groff) and the
# Debian packages, with lintian.
test=("${build[@]}" libgtest-dev libgmock-dev tar gzip python3 pkg-config man-db "${check_package[@]}")
bench=("${build[@]}" gcc hyperfine time tar gzip python3 rapidjson-dev)  # RapidJSON: the state round trip's peer
fuzz=("${build[@]}" clang libclang-rt-14-dev)
# The fully static build links zlib's and libcrypto's static libraries in.
static=(cmake make g++ zlib1g-dev libssl-dev)
test_static=("${static[@]}" libgtest-dev libgmock-dev tar gzip python3 pkg-config man-db "${package[@]}")
# The style checks: git clang-format on the changed lines; clang-tidy on the
# sources as the tests' build configures them (GoogleTest is found there),
# with shellcheck on the scripts.
format_check=(git clang-format-14)
shellcheck=(shellcheck)
tidy=("${build[@]}" libgtest-dev libgmock-dev python3 clang-tidy-14 "${shellcheck[@]}")

case "${1:-build}" in
  build) wanted=("${build[@]}") ;;
  test) wanted=("${test[@]}") ;;
  bench) wanted=("${bench[@]}") ;;
  fuzz) wanted=("${fuzz[@]}") ;;
  package) wanted=("${package[@]}") ;;
  check-package) wanted=("${check_package[@]}") ;;
  static) wanted=("${static[@]}") ;;
  test-static) wanted=("${test_static[@]}") ;;
  format-check) wanted=("${format_check[@]}") ;;
  tidy) wanted=("${tidy[@]}") ;;
  shellcheck) wanted=("${shellcheck[@]}") ;;
  *) echo "usage: $0 build|test|bench|fuzz|package|check-package|static|test-static" >&2; exit 2 ;;
esac

missing=()
for pkg in "${wanted[@]}"; do
  status=$(dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null || true)
  [[ "$status" == "install ok installed" ]] || missing+=("$pkg")
done
[[ ${#missing[@]} -eq 0 ]] && exit 0

line="apt-get install -y --no-install-recommends ${missing[*]}"
if [[ $(id -u) -ne 0 ]]; then
  echo "Missing Debian packages: ${missing[*]}" >&2
  echo "Install them as root with:" >&2
  echo "  apt-get update && $line" >&2
  exit 1
fi
echo "Installing ${missing[*]}" >&2
export DEBIAN_FRONTEND=noninteractive
apt-get update -qq
$line
