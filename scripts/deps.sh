#!/usr/bin/env bash
# Installs the Debian packages a make target needs: with apt-get when run as
# root, otherwise prints the exact apt-get line and stops.
#   scripts/deps.sh build|test|bench|fuzz|package|check-package|static|test-static
#                   |build-arm64|package-arm64|check-package-arm64|test-arm64
#                   |format-check|tidy|shellcheck
# Nothing of the host's is removed for them: an install that would remove a
# package is refused before anything is installed.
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
# The arm64 cross build: Debian's cross toolchain; the arm64 libraries come
# from a sysroot under the build folder (scripts/sysroot.sh), never from
# packages installed here. Its packages are stripped, and their dependencies
# read, with the target's binutils; its tests run under qemu-user.
build_arm64=(cmake make crossbuild-essential-arm64)
package_arm64=("${package[@]}" binutils-aarch64-linux-gnu)
check_package_arm64=("${package_arm64[@]}" lintian)
test_arm64=("${build_arm64[@]}" qemu-user-static tar gzip python3 pkg-config man-db "${check_package_arm64[@]}")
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
  build-arm64) wanted=("${build_arm64[@]}") ;;
  package-arm64) wanted=("${package_arm64[@]}") ;;
  check-package-arm64) wanted=("${check_package_arm64[@]}") ;;
  test-arm64) wanted=("${test_arm64[@]}") ;;
  format-check) wanted=("${format_check[@]}") ;;
  tidy) wanted=("${tidy[@]}") ;;
  shellcheck) wanted=("${shellcheck[@]}") ;;
  *) echo "usage: $0 build|test|bench|fuzz|package|check-package|static|test-static|build-arm64|package-arm64|check-package-arm64|test-arm64|format-check|tidy|shellcheck" >&2; exit 2 ;;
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
export DEBIAN_FRONTEND=noninteractive
apt-get update -qq
removed=$(apt-get -s install --no-install-recommends "${missing[@]}" | sed -n 's/^Remv \([^ ]*\).*/\1/p')
if [[ -n $removed ]]; then
  echo "Installing ${missing[*]} would remove ${removed//$'\n'/ }; nothing was installed" >&2
  exit 1
fi
echo "Installing ${missing[*]}" >&2
$line
