#!/usr/bin/env bash
# The state file's round trip against RapidJSON: `teleport-adapter execute`
# around the bench stub (read at start, written back indented) against
# bench/json_peer.cpp (DOM parse, PrettyWriter with indent 2, a new file
# renamed into place), on two 64 MB state files: a million short texts
# ("stages") and 300,000 small objects ("adapters"). Also the adapter's peak
# memory on each.
#   bench/state_peer_bench.sh [BUILD]
set -euo pipefail
build=$(realpath "${1:-build}")
work=$(mktemp -d /tmp/tpa-state-peer-XXXXXX)
trap 'rm -rf "$work"' EXIT
echo "### state file round trip against RapidJSON"

python3 - "$work" "$build/bench/bench_stub" <<'PY'
import json, sys
work, stub = sys.argv[1], sys.argv[2]
data = {"teleport": {"execution": {"path": stub}, "config": {"file": "/dev/null"}}}
texts = [f"stage-{i:07d} compile module m{i % 997} with -O2 from src/f{i % 31}.cpp" for i in range(1_000_000)]
objects = [{"name": f"adapter-{i}", "image": f"registry.example/a{i}:1.2.{i % 10}",
            "inputs": {"retries": i % 5, "verbose": i % 2 == 0, "url": f"https://example.com/p/{i}"}}
           for i in range(300_000)]
for name, doc in (("texts", {"data": data, "stages": texts}), ("objects", {"data": data, "adapters": objects})):
    with open(f"{work}/{name}.json", "w") as f:
        json.dump(doc, f, indent=2)
PY

adapter=$build/teleport-adapter
peer=$build/bench/json_peer
for name in texts objects; do
  file=$work/$name.json
  # Both programs once first, so each then reads a text it wrote itself.
  cp "$file" "$work/adapter.json"
  cp "$file" "$work/peer.json"
  "$adapter" execute "$work/adapter.json" >/dev/null
  "$peer" "$work/peer.json"
  # Rounds in turn, so that a busy spell on the machine falls on both programs.
  for round in 1 2 3; do
    hyperfine -N --warmup 1 --runs 7 --export-json "$work/$name-times-$round.json" \
      -n adapter "$adapter execute $work/adapter.json" \
      -n rapidjson "$peer $work/peer.json" >/dev/null
  done
  size=$(stat -c %s "$work/adapter.json")
  peak=$( { /usr/bin/time -v "$adapter" execute "$work/adapter.json" >/dev/null; } 2>&1 |
          awk -F: '/Maximum resident/ {print $2}')
  python3 - "$work/$name-times" "$name" "$size" "$peak" <<'PY'
import json, statistics, sys
times = {}
for round in (1, 2, 3):
    for x in json.load(open(f"{sys.argv[1]}-{round}.json"))["results"]:
        times.setdefault(x["command"], []).extend(x["times"])
name, size, peak = sys.argv[2], int(sys.argv[3]), int(sys.argv[4]) * 1024
med = lambda n: statistics.median(times[n]) * 1e3
print(f"  {name:8s} {size/1e6:.1f} MB: adapter {med('adapter'):.1f} ms, rapidjson {med('rapidjson'):.1f} ms: "
      f"{med('adapter') / med('rapidjson'):.2f}x (aim: at most 1.0); "
      f"peak RSS {peak/1e6:.1f} MB, {peak/size:.2f}x the file (aim: at most 3x)")
PY
done
