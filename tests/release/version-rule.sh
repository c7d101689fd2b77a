#!/usr/bin/env bash
# scripts/sign-launcher-release.sh signs exactly the versions the launcher accepts
# (tests/release/launcher-versions.tsv) and refuses the others before signing anything.
set -euo pipefail
cd "$(dirname "$0")/../.."
command -v minisign >/dev/null || { echo "version-rule: minisign is missing (scripts/setup.sh installs it)"; exit 1; }

work=$(mktemp -d /tmp/pelmoran-version-rule-XXXXXX)
trap 'rm -rf "$work"' EXIT
minisign -G -W -p "$work/key.pub" -s "$work/key.sec" >/dev/null
printf 'program' >"$work/program"

passes=0
failures=0
while IFS=$'\t' read -r version verdict why; do
  [[ -z $version || $version == \#* ]] && continue
  rm -f "$work/program.minisig"
  status=0
  scripts/sign-launcher-release.sh "$work/program" "$version" "$work/key.sec" >"$work/out" 2>&1 || status=$?
  if [ "$verdict" = accepted ] && [ $status -eq 0 ] &&
    grep -qxF "trusted comment: pelmoran-launcher $version linux-x86_64" "$work/program.minisig"; then
    passes=$((passes + 1))
  elif [ "$verdict" = refused ] && [ $status -eq 2 ] && [ ! -e "$work/program.minisig" ] &&
    grep -qF "$version is not a version the launcher accepts" "$work/out"; then
    passes=$((passes + 1))
  else
    echo "FAIL - $version ($why): expected $verdict, exit status $status"
    sed 's/^/  /' "$work/out"
    failures=$((failures + 1))
  fi
done <tests/release/launcher-versions.tsv

echo "$passes passed, $failures failed"
[ "$failures" -eq 0 ] && [ "$passes" -gt 10 ]
