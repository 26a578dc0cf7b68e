#!/usr/bin/env bash
# What an adapter's author pays to compile against the runtime: the example's
# main (examples/main.cpp, a dozen lines: SetArgs, Install, New and Run on
# the example's state record), with the process API's header included too,
# against a file that includes just the standard headers that main stands on
# (those that the example's and the runtime's headers include themselves),
# both with the same flags (-O2, C++20). Reports the ratio of the median times
# and the peak memory of each.
#   bench/compile_bench.sh BUILD_DIR [ROUNDS]
source "$(dirname "$0")/../scripts/lib.sh"
build=$(realpath "${1:-build}") rounds=${2:-7}
src=$(cd "$(dirname "$0")/.." && pwd)
cxx=$(sed -n 's/^CMAKE_CXX_COMPILER:[A-Z]*=//p' "$build/CMakeCache.txt")
scratch compile-bench
flags=(-std=c++20 -O2 -I "$build/include" -I "$src/examples")
main=$work/main.cpp
printf '#include "%s"\n#include "tpa/sdk/process.h"\n' "$src/examples/main.cpp" > "$main"

# The standard headers the main stands on: each one that a file of the
# example or of the runtime includes first (what the compiler's -H tree shows
# right below such a file).
"$cxx" "${flags[@]}" -fsyntax-only -H "$main" 2> "$work/tree"
python3 - "$work/tree" "$build/include" "$src" > "$work/standard.cpp" <<'PY'
import re, sys
tree, include, src = sys.argv[1:4]
own = lambda path: path.startswith(include) or path.startswith(src)
stack, seen = [True], []
for line in open(tree):
    m = re.match(r"^(\.+) (.*)$", line.rstrip("\n"))
    if not m:
        continue
    depth, path = len(m.group(1)), m.group(2)
    del stack[depth:]
    if stack[-1] and not own(path) and path not in seen:
        seen.append(path)
    stack.append(own(path))
for path in seen:
    print(f'#include "{path}"')
print("int main() { return 0; }")
PY

# Rounds alternate between the two files, so a busy machine slows both alike.
for ((i = 0; i < rounds; i++)); do
  for f in "$main" "$work/standard.cpp"; do
    /usr/bin/time -f "$(basename "$f") %e %M" -a -o "$work/times" "$cxx" "${flags[@]}" -c "$f" -o "$work/out.o"
  done
done
python3 - "$work/times" "$(grep -c '#include' "$work/standard.cpp")" <<'PY'
import statistics, sys
runs = {}
for line in open(sys.argv[1]):
    name, seconds, kib = line.split()
    runs.setdefault(name, []).append((float(seconds), int(kib)))
main, std = runs["main.cpp"], runs["standard.cpp"]
t = lambda r: statistics.median(s for s, _ in r)
m = lambda r: max(k for _, k in r) / 1024
print(f"  author's main:    {t(main):.2f} s, peak {m(main):.0f} MiB")
print(f"  {sys.argv[2]} standard headers: {t(std):.2f} s, peak {m(std):.0f} MiB")
print(f"  ratio {t(main) / t(std):.2f} (aim: at most 3), peak {m(main):.0f} MiB (aim: at most 244 MiB)")
PY
