#!/usr/bin/env bash
# Prints again what each failed test of the last ctest run in build folder $1 wrote: its failure
# lines, then its last lines. Run at the end of the test script, where a shortened log still
# shows it.
set -euo pipefail
dir=$1
failed="$dir/Testing/Temporary/LastTestsFailed.log"
log="$dir/Testing/Temporary/LastTest.log"
[ -s "$failed" ] && [ -f "$log" ] || exit 0
while IFS= read -r entry; do
  name=${entry#*:}
  # The test's block runs from "<n>/<m> Testing: <name>"; its output from "Output:" and the rule
  # under it to "<end of output>".
  output=$(awk -v start="Testing: $name" '
    !found && index($0, start) && substr($0, index($0, start)) == start { found = 1; next }
    found && !on && $0 == "Output:" { on = 1; getline; next }
    on && $0 == "<end of output>" { exit }
    on { print }' "$log")
  echo "---- $dir: $name"
  grep -E -A6 'Failure$|^FAIL - |ERROR: [A-Za-z]*Sanitizer|runtime error:' <<<"$output" | head -n 80 || true
  echo "---- $dir: $name, its last lines"
  tail -n 25 <<<"$output"
done <"$failed"
