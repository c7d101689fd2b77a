#!/usr/bin/env bash
# Signs a launcher release for the self-updater with minisign. The trusted comment names the
# version and the target ("pelmoran-launcher {version} {target}"): the launcher installs the
# package only when they match what the update endpoint offers and the version is newer than its
# own, so a signed old build cannot be offered again under a new version.
#
#   scripts/sign-launcher-release.sh PROGRAM VERSION SECRET_KEY [TARGET]
#
# TARGET is the endpoint's "{target}-{arch}", linux-x86_64 by default. Writes PROGRAM.minisig,
# whose text is the `signature` of the endpoint's answer.
set -euo pipefail

if [ $# -lt 3 ] || [ $# -gt 4 ]; then
  echo "usage: $0 PROGRAM VERSION SECRET_KEY [TARGET]" >&2
  exit 2
fi
program=$1
version=$2
key=$3
target=${4:-linux-x86_64}

number='(0|[1-9][0-9]*)'
ident='[0-9A-Za-z-]+'
if ! [[ $version =~ ^$number\.$number\.$number(-$ident(\.$ident)*)?(\+$ident(\.$ident)*)?$ ]]; then
  echo "sign-launcher-release: $version is not a semantic version" >&2
  exit 2
fi
if ! [[ $target =~ ^[a-z0-9]+([-_][a-z0-9]+)*$ ]]; then
  echo "sign-launcher-release: $target is not a release target such as linux-x86_64" >&2
  exit 2
fi
[ -f "$program" ] || { echo "sign-launcher-release: $program is not a file" >&2; exit 2; }
command -v minisign >/dev/null || { echo "sign-launcher-release: minisign is missing (scripts/setup.sh installs it)" >&2; exit 1; }

minisign -S -s "$key" -m "$program" -x "$program.minisig" -t "pelmoran-launcher $version $target"
echo "signed: $program.minisig"
