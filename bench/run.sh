#!/usr/bin/env bash
# Runs the benchmarks against a Release build directory (default: build).
#   1. the adapter's own cost around Teleport: `teleport-adapter execute` with a
#      stub that exits at once, against the stub alone, against a minimal
#      program that only posix_spawns the stub and waits, and against one that
#      also reads the state file first and writes it back after (the aim);
#   2. load and save of a large state file: throughput and peak memory;
#   3. an author's compile: a 12-line main on the runtime against the standard
#      headers it stands on (bench/compile_bench.sh);
#   4. `install` against GNU tar (bench/install_bench.sh), when BENCH_INSTALL=1
#      or no argument filter is given.
source "$(dirname "$0")/../scripts/lib.sh"
build=$(realpath "${1:-build}")
scratch bench

echo "### execute overhead"
cat > "$work/state.json" <<JSON
{"data":{"teleport":{"execution":{"path":"$build/bench/bench_stub"},"config":{"file":"/dev/null"}}}}
JSON
cp "$work/state.json" "$work/state.orig"
hyperfine -N --warmup 50 --runs 1000 --export-json "$work/exec.json" \
  -n stub "$build/bench/bench_stub" \
  -n spawn-and-wait "$build/bench/bench_spawn_wait $build/bench/bench_stub" \
  -n state-spawn-wait "$build/bench/bench_state_spawn_wait $build/bench/bench_stub $work/state.json" \
  -n teleport-adapter "$build/teleport-adapter execute $work/state.json" >/dev/null
python3 - "$work/exec.json" <<'PY'
import json, sys
r = {x["command"]: x for x in json.load(open(sys.argv[1]))["results"]}
ms = lambda n: r[n]["mean"] * 1e3
med = lambda n: r[n]["median"] * 1e3
for n in r:
    print(f"  {n:18s} mean {ms(n):.3f} ms  (stddev {r[n]['stddev']*1e3:.3f} ms)  median {med(n):.3f} ms")
# Differences of medians: a busy machine's outliers move the means.
print(f"  adapter - state-spawn-wait: {med('teleport-adapter') - med('state-spawn-wait'):+.3f} ms (aim: within 0.3 ms)")
print(f"  adapter / state-spawn-wait: {med('teleport-adapter') / med('state-spawn-wait'):.3f} (aim: at most 1.15)")
print(f"  adapter - spawn-and-wait:   {med('teleport-adapter') - med('spawn-and-wait'):+.3f} ms")
print(f"  spawn-and-wait - stub:      {med('spawn-and-wait') - med('stub'):+.3f} ms")
PY

echo "### state file load and save"
"$build/bench/state_bench" "$work/big.json"
# Peak memory of the real program on that file (the bench leaves it in place).
size=$(stat -c %s "$work/big.json")
sed -i "s|/opt/teleport/teleport|$build/bench/bench_stub|" "$work/big.json"
peak=$( { /usr/bin/time -v "$build/teleport-adapter" execute "$work/big.json" >/dev/null; } 2>&1 | awk -F: '/Maximum resident/ {print $2}')
python3 -c "import sys; p=int(sys.argv[1])*1024; s=int(sys.argv[2]); print(f'  peak RSS {p/1e6:.1f} MB for a {s/1e6:.2f} MB file: {p/s:.2f}x the file (aim: at most 3x)')" "$peak" "$size"
bench/state_peer_bench.sh "$build"

echo "### an author's compile"
bench/compile_bench.sh "$build"

if [[ -x bench/install_bench.sh && "${BENCH_INSTALL:-1}" == 1 ]]; then
  echo "### install against GNU tar"
  bench/install_bench.sh "$build"
fi

if [[ -x bench/checksum_bench.sh && "${BENCH_INSTALL:-1}" == 1 ]]; then
  echo "### install with a published checksum against GNU tar"
  bench/checksum_bench.sh "$build"
fi
