#!/usr/bin/env bash
# The adapter's whole job on a bundled sample: a generated release archive with
# a stub Teleport that prints its arguments, `install`, then `execute`.
set -euo pipefail
adapter=$(realpath "${1:-build/teleport-adapter}")
work=$(realpath -m "${DEMO_DIR:-build/demo}")
rm -rf "$work" && mkdir -p "$work/release/teleport" "$work/opt"
cd "$work"

# Headings in bold only on a terminal, and never with NO_COLOR set (to
# anything but the empty text, as the NO_COLOR convention reads).
if [[ -t 1 && -z ${NO_COLOR:-} ]]; then
  show() { printf '\n\033[1m== %s\033[0m\n' "$*"; }
else
  show() { printf '\n== %s\n' "$*"; }
fi

# The release: teleport/teleport, a stub that prints how it was started.
cat > release/teleport/teleport <<'STUB'
#!/bin/sh
echo "stub teleport: started as: $0 $*"
exit "${STUB_EXIT:-0}"
STUB
chmod 755 release/teleport/teleport
echo "example" > release/teleport/README
tar -C release -czf teleport-v1.0.0-linux-amd64.tar.gz teleport
echo "auth_service: {enabled: true}" > teleport.yaml

cat > install.json <<JSON
{
  "data": {
    "teleport": {"install": {"directory": "$work/opt"}},
    "downloads": {"teleport": {"path": "$work/teleport-v1.0.0-linux-amd64.tar.gz"}}
  },
  "stages": ["install", "execute"]
}
JSON
show "install: state file before"
cat install.json
show "$ teleport-adapter install install.json"
set +e; "$adapter" install install.json; code=$?; set -e
echo "(exit status $code)"
show "install: state file after"
cat install.json
show "archive removed?"
ls teleport-v1.0.0-linux-amd64.tar.gz 2>/dev/null || echo "yes, the archive is gone"

# The pipeline carries the recorded path into the execute stage, with the
# bridge section asking for console log lines.
cat > execute.json <<JSON
{
  "data": {
    "bridge": {"log": {"newlog": true}},
    "teleport": {"execution": {"path": "$work/opt/teleport/teleport"}, "config": {"file": "$work/teleport.yaml"}}
  },
  "stages": ["execute"]
}
JSON
show "execute: state file before"
cat execute.json
show "$ teleport-adapter execute execute.json"
set +e; "$adapter" execute execute.json; code=$?; set -e
echo "(exit status $code)"
show "execute: state file after"
cat execute.json

# Teleport's exit code is handed back; this time the pipeline asks for JSON
# lines (the bridge section is not written back, so it comes anew each stage).
cat > execute.json <<JSON
{"data": {"bridge": {"log": {"newlog": true, "jsonlog": true}},
          "teleport": {"execution": {"path": "$work/opt/teleport/teleport"}, "config": {"file": "$work/teleport.yaml"}}}}
JSON
show "\$ STUB_EXIT=3 teleport-adapter execute execute.json   (bridge: newlog + jsonlog)"
set +e; STUB_EXIT=3 "$adapter" execute execute.json; code=$?; set -e
echo "(exit status $code)"
