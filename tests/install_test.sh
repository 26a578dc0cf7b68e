#!/usr/bin/env bash
# The installed runtime used the way another adapter uses it: installs the
# build into a scratch prefix, builds the example adapter from a copy of its
# two files with find_package alone, and runs it; the installed program runs too.
#   tests/install_test.sh BUILD_DIR SOURCE_DIR [CXX]
set -euo pipefail
build=$(realpath "$1") src=$(realpath "$2") cxx=${3:-c++}
work=$(mktemp -d "${TMPDIR:-/tmp}/tpa-install-test-XXXXXX")
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
quiet() { "$@" >"$work/log" 2>&1 || { cat "$work/log" >&2; fail "$*"; }; }

prefix=$work/prefix
quiet cmake --install "$build" --prefix "$prefix"
for f in bin/teleport-adapter include/tpa/sdk/adapter.h include/tpa/base/error.h \
         lib/libtpa_sdk.a lib/cmake/TeleportAdapterSDK/TeleportAdapterSDKConfig.cmake \
         lib/cmake/TeleportAdapterSDK/TeleportAdapterSDKConfigVersion.cmake share/doc/teleport-adapter/LICENSE; do
  [[ -e $prefix/$f ]] || fail "not installed: $f"
done
leaked=$(cd "$prefix/include/tpa" && find . -name '*_test*' -o -name 'test_support.h' -o -name 'isal.h')
[[ -z $leaked ]] || fail "test or internal headers installed: $leaked"

# Nothing of the source tree is in reach of this build but the two files.
mkdir "$work/example"
cp "$src/examples/main.cpp" "$src/examples/CMakeLists.txt" "$work/example/"
quiet cmake -S "$work/example" -B "$work/example-build" -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_PREFIX_PATH="$prefix" -DCMAKE_CXX_COMPILER="$cxx"
quiet cmake --build "$work/example-build" -j4
example=$work/example-build/sdk-example

# The workflow counts the mirrors and saves the code.
state=$work/state.json
printf '%s' '{"data":{"source":{"url":"https://example.org/jobs","mirrors":[{"host":"a","port":1},{"host":"b","port":2}]}}}' > "$state"
out=$("$example" "$state") || fail "sdk-example exited with $?"
[[ $out == "source https://example.org/jobs has 2 mirrors" ]] || fail "sdk-example printed: $out"
grep -q '"code": 2,' "$state" || fail "state file not saved with the code: $(cat "$state")"

# The model is the one the in-tree example prints (example_test checks that one in full).
"$example" --model "$state" > "$work/model" 2>&1 || fail "sdk-example --model exited with $?"
"$build/sdk-example" --model "$state" > "$work/model.tree" 2>&1 || fail "in-tree sdk-example --model failed"
cmp -s "$work/model" "$work/model.tree" || fail "model differs: $(diff "$work/model.tree" "$work/model")"

# The installed program: misuse is logged and ends with 1.
set +e
misuse=$("$prefix/bin/teleport-adapter" 2>&1)
status=$?
set -e
[[ $status -eq 1 && $misuse == *"ERROR: unexpected CLI args" ]] || fail "installed teleport-adapter: status $status, $misuse"
echo "install test passed"
