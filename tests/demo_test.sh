#!/usr/bin/env bash
# `make demo` runs the whole job (install, execute, execute with Teleport's
# exit status 3), and its headings are bold only on a terminal and without
# NO_COLOR. A terminal is made with script(1); without it those cases skip.
#   tests/demo_test.sh SOURCE_DIR ADAPTER
source "$(dirname "$0")/../scripts/lib.sh"
src=$(realpath "$1") adapter=$(realpath "$2")
scratch demo-test
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }
esc=$'\033'

# standard output a terminal, NO_COLOR (unset, empty or 1), bold headings wanted
cases=("no unset no" "no 1 no" "yes unset yes" "yes 1 no" "yes empty yes")
for case in "${cases[@]}"; do
  read -r terminal no_color wanted <<<"$case"
  env=(env -u NO_COLOR DEMO_DIR="$work/demo")
  case $no_color in
    empty) env+=(NO_COLOR=) ;;
    unset) ;;
    *) env+=(NO_COLOR="$no_color") ;;
  esac
  demo=("${env[@]}" "$src/scripts/demo.sh" "$adapter")
  if [[ $terminal == yes ]]; then
    command -v script >/dev/null || { echo "script not found: case '$case' skipped" >&2; continue; }
    script -qec "$(printf '%q ' "${demo[@]}")" /dev/null > "$work/out" </dev/null || { fail "$case: demo exited with $?"; continue; }
  else
    "${demo[@]}" > "$work/out" || { fail "$case: demo exited with $?"; continue; }
  fi
  got=no
  grep -q "$esc\[1m" "$work/out" && got=yes
  [[ $got == "$wanted" ]] || fail "terminal $terminal, NO_COLOR $no_color: bold headings $got, want $wanted"
  statuses=$(grep -o '^(exit status [0-9]*)' "$work/out" | tr -d '\r' | tr '\n' ' ')
  [[ $statuses == "(exit status 0) (exit status 0) (exit status 3) " ]] ||
    fail "$case: the demo's commands ended with: $statuses"
done
[[ $failures -eq 0 ]] || exit 1
echo "demo test passed"
