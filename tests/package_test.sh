#!/usr/bin/env bash
# The Debian packages hold what their users need: between them, every file of
# a full install but the licence (their copyright file holds it); no CMake or
# pkg-config file naming the prefix the build was configured with; the
# example adapter that teleport-adapter-dev ships, copied out of the package,
# built with find_package against the unpacked package alone and its test run;
# the program of teleport-adapter, and its manual page.
#   tests/package_test.sh BUILD_DIR SOURCE_DIR [CXX]
source "$(dirname "$0")/../scripts/lib.sh"
build=$(realpath "$1") src=$(realpath "$2") cxx=${3:-c++}
scratch package-test

quiet "$src/scripts/package.sh" "$build" "$work/debs"
for name in teleport-adapter teleport-adapter-dev; do
  debs=("$work"/debs/"$name"_*.deb)
  [[ -f ${debs[0]} ]] || fail "no package $name: $(ls "$work/debs")"
  mkdir -p "$work/$name"
  dpkg-deb -x "${debs[0]}" "$work/$name"
done

# Paths below /usr, without the copyright files and changelogs of the packages.
files() { (cd "$1/usr" && find . ! -type d | sed 's|^\./||' | grep -v -E '^share/doc/[^/]+/(copyright|changelog\.gz)$' | sort); }
quiet env DESTDIR="$work/full" cmake --install "$build" --prefix /usr
packaged=$(sort <(files "$work/teleport-adapter") <(files "$work/teleport-adapter-dev"))
installed=$(files "$work/full" | grep -v -x 'share/doc/teleport-adapter/LICENSE')
[[ $packaged == "$installed" ]] ||
  fail "the packages (>) differ from a full install (<): $(diff <(echo "$installed") <(echo "$packaged"))"

# They install under /usr, whatever prefix the build was configured with: a
# CMake or pkg-config file that names that prefix (filled in at configure
# time) would send its users there.
configured=$(sed -n 's/^CMAKE_INSTALL_PREFIX:PATH=//p' "$build/CMakeCache.txt")
if [[ $configured != /usr ]]; then
  naming=$(grep -r -I -l -F "$configured/" "$work/teleport-adapter-dev/usr/lib" || true)
  [[ -z $naming ]] || fail "packaged files name the build's prefix $configured: $naming"
fi

[[ -f $work/teleport-adapter/usr/share/doc/teleport-adapter/user-guide.md ]] || fail "no user's guide in teleport-adapter"
dev=$work/teleport-adapter-dev/usr
[[ -f $dev/share/doc/teleport-adapter-dev/authors-guide.md ]] || fail "no authors' guide in teleport-adapter-dev"
cp -r "$dev/share/doc/teleport-adapter-dev/examples" "$work/example"
package_dir=$(find "$dev/lib" -type d -name TeleportAdapterSDK -path '*/cmake/*')
[[ -n $package_dir ]] || fail "no CMake package in teleport-adapter-dev"
quiet cmake -S "$work/example" -B "$work/example-build" -DCMAKE_BUILD_TYPE=Release \
  -DTeleportAdapterSDK_DIR="$package_dir" -DCMAKE_CXX_COMPILER="$cxx"
quiet cmake --build "$work/example-build" -j4
quiet ctest --test-dir "$work/example-build" --output-on-failure
grep -q '100% tests passed, 0 tests failed out of [1-9]' "$work/log" || fail "the example's test did not run: $(cat "$work/log")"
state=$work/state.json
printf '%s' '{"data":{"source":{"url":"u","mirrors":[{"host":"a","port":1}]}}}' > "$state"
out=$("$work/example-build/sdk-example" count "$state") || fail "sdk-example exited with $?"
[[ $out == "source u has 1 mirrors" ]] || fail "sdk-example printed: $out"

program=$work/teleport-adapter/usr
set +e
misuse=$("$program/bin/teleport-adapter" 2>&1)
status=$?
set -e
[[ $status -eq 1 && $misuse == *"ERROR: unexpected CLI args" ]] || fail "packaged teleport-adapter: status $status, $misuse"
if command -v man >/dev/null; then
  name=$(MANWIDTH=200 man -l "$program/share/man/man1/teleport-adapter.1.gz" 2>&1 | sed -n '/^NAME/{n;p;q}' | tr -s ' ')
  [[ $name == *"teleport-adapter - install and run Teleport"* ]] || fail "man shows no page from the package: $name"
fi
echo "package test passed"
