#!/usr/bin/env bash
# The installed runtime used the way another adapter uses it: installs the
# build into a scratch prefix, checks its headers against the authors' guide,
# builds the installed example adapter and its test from a copy of its folder
# with find_package alone, beside headers of its own named like the runtime's,
# runs both, and builds the program once more with pkg-config's flags alone;
# the installed program runs too.
#   tests/install_test.sh BUILD_DIR SOURCE_DIR [CXX]
source "$(dirname "$0")/../scripts/lib.sh"
build=$(realpath "$1") src=$(realpath "$2") cxx=${3:-c++}
scratch install-test

prefix=$work/prefix
quiet cmake --install "$build" --prefix "$prefix"
lib=$(sed -n 's/^CMAKE_INSTALL_LIBDIR:PATH=//p' "$build/CMakeCache.txt")
for f in bin/teleport-adapter $lib/libtpa_sdk.a $lib/libtpa_testing.a $lib/cmake/TeleportAdapterSDK/TeleportAdapterSDKConfig.cmake \
         $lib/cmake/TeleportAdapterSDK/TeleportAdapterSDKConfigVersion.cmake $lib/pkgconfig/teleport-adapter-sdk.pc \
         share/doc/teleport-adapter/LICENSE share/doc/teleport-adapter/README.md share/doc/teleport-adapter/user-guide.md \
         share/doc/teleport-adapter-dev/authors-guide.md \
         share/doc/teleport-adapter-dev/examples/CMakeLists.txt; do
  [[ -e $prefix/$f ]] || fail "not installed: $f"
done

# The headers: the API as the installed guide lists it, each compiling on its
# own, and in internal/ folders exactly what the API includes in turn, nothing more.
include=$prefix/include
docs=$prefix/share/doc/teleport-adapter-dev
installed=$(cd "$include" && find . ! -type d | sed 's|^\./||' | sort)
# shellcheck disable=SC2016 # the backquotes are the guide's table's, matched as they stand
api=$(grep -o '^| `tpa/[^`]*`' "$docs/authors-guide.md" | sed 's/^| `//; s/`$//' | sort)
[[ -n $api ]] || fail "the authors' guide lists no public header"
public=$(grep -v '/internal/' <<<"$installed" || true)
[[ $public == "$api" ]] ||
  fail "public headers installed (>) differ from the guide's list (<): $(diff <(echo "$api") <(echo "$public"))"
mkdir "$work/alone"
# Four compilers at a time; each lists the headers it read in a .d file.
# shellcheck disable=SC2016 # the script for sh -c expands its own arguments
printf '%s\n' "$api" | xargs -P 4 -I '{}' sh -c 'tu=$1/$(echo "$3" | tr / _).cpp
  echo "#include \"$3\"" > "$tu"
  exec "$2" -std=c++20 -Wall -Wextra -Wpedantic -Werror -fsyntax-only -MD -MF "$tu.d" -I "$4" "$tu"' \
  sh "$work/alone" "$cxx" '{}' "$include" || fail "a public header does not compile on its own"
needed=$(cat "$work"/alone/*.d | tr -s '\\ ' '\n' | sed -n "s|^$include/||p" | sort -u |
         grep -v -x -F -f <(echo "$api") || true)
internal=$(grep '/internal/' <<<"$installed" || true)
[[ $internal == "$needed" ]] ||
  fail "internal headers installed (>) differ from what the API includes (<): $(diff <(echo "$needed") <(echo "$internal"))"

# Nothing of the source tree is in reach of this build: the example is the installed one. Its
# include path starts with headers of its own named like the runtime's (as in
# the tree and with internal/ left out), which the runtime's never pick up.
shadow=$work/shadow
for header in $installed; do
  for name in "${header#tpa/}" "$(sed 's|^tpa/||; s|/internal/|/|' <<<"$header")"; do
    mkdir -p "$(dirname "$shadow/$name")"
    echo '#error shadowed' > "$shadow/$name"
  done
done
cp -r "$docs/examples" "$work/example"
for f in main.cpp jobs.h example_test.cpp; do
  cmp -s "$src/examples/$f" "$work/example/$f" || fail "the installed examples/$f is not the tree's"
done
! grep -q 'tpa_program\|example_program_test' "$work/example/CMakeLists.txt" ||
  fail "the installed examples/CMakeLists.txt keeps the part of the runtime's own build"
quiet cmake -S "$work/example" -B "$work/example-build" -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_PREFIX_PATH="$prefix" -DCMAKE_CXX_COMPILER="$cxx" -DCMAKE_CXX_FLAGS="-I $shadow"
quiet cmake --build "$work/example-build" -j4 --verbose
grep -q -e "-I $shadow " "$work/log" || fail "the example was built without $shadow on its include path"
example=$work/example-build/sdk-example

# The example's test, on the installed testing aids, runs under CTest.
quiet ctest --test-dir "$work/example-build" --output-on-failure
grep -q '100% tests passed, 0 tests failed out of [1-9]' "$work/log" || fail "the example's test did not run: $(cat "$work/log")"

# The workflow counts the mirrors and saves the code.
state=$work/state.json
printf '%s' '{"data":{"source":{"url":"https://example.org/jobs","mirrors":[{"host":"a","port":1},{"host":"b","port":2}]}}}' > "$state"
out=$("$example" count "$state") || fail "sdk-example exited with $?"
[[ $out == "source https://example.org/jobs has 2 mirrors" ]] || fail "sdk-example printed: $out"
grep -q '"code": 2,' "$state" || fail "state file not saved with the code: $(cat "$state")"

# The model is the one the in-tree example prints (example_test checks that one in full).
"$example" count --model "$state" > "$work/model" 2>&1 || fail "sdk-example count --model exited with $?"
"$build/sdk-example" count --model "$state" > "$work/model.tree" 2>&1 || fail "in-tree sdk-example count --model failed"
cmp -s "$work/model" "$work/model.tree" || fail "model differs: $(diff "$work/model.tree" "$work/model")"

# The example once more with pkg-config's flags alone; a static build's
# libraries link their zlib in, which only --static names.
pc=(pkg-config)
grep -q '^STATIC:BOOL=ON' "$build/CMakeCache.txt" && pc+=(--static)
export PKG_CONFIG_PATH=$prefix/$lib/pkgconfig
flags=$("${pc[@]}" --cflags --libs teleport-adapter-sdk) || fail "pkg-config finds no teleport-adapter-sdk"
# shellcheck disable=SC2086 # the flags are words
quiet "$cxx" -std=c++20 -o "$work/sdk-example-pc" "$work/example/main.cpp" $flags
printf '%s' '{"data":{"source":{"url":"u","mirrors":[{"host":"a","port":1}]}}}' > "$state"
out=$("$work/sdk-example-pc" count "$state") || fail "sdk-example built with pkg-config exited with $?"
[[ $out == "source u has 1 mirrors" ]] || fail "sdk-example built with pkg-config printed: $out"

# The installed program: misuse is logged and ends with 1.
set +e
misuse=$("$prefix/bin/teleport-adapter" 2>&1)
status=$?
set -e
[[ $status -eq 1 && $misuse == *"ERROR: unexpected CLI args" ]] || fail "installed teleport-adapter: status $status, $misuse"
echo "install test passed"
