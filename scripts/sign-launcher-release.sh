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

# The launcher's own version rule (tests/release/launcher-versions.tsv): a semantic version whose
# three numbers fit in 64 bits and whose numeric pre-release identifiers have no leading zero.
is_launcher_version() {
  local LC_ALL=C number='(0|[1-9][0-9]*)' ident='[0-9A-Za-z-]+' n id
  [[ $1 =~ ^$number\.$number\.$number(-($ident(\.$ident)*))?(\+$ident(\.$ident)*)?$ ]] || return 1
  local pre=${BASH_REMATCH[5]}
  for n in "${BASH_REMATCH[1]}" "${BASH_REMATCH[2]}" "${BASH_REMATCH[3]}"; do
    # Same length as 2^64 - 1: compared as text.
    if [ ${#n} -gt 20 ] || { [ ${#n} -eq 20 ] && [[ $n > 18446744073709551615 ]]; }; then return 1; fi
  done
  local IFS=.
  for id in $pre; do
    [[ $id =~ ^0[0-9]+$ ]] && return 1
  done
  return 0
}
if ! is_launcher_version "$version"; then
  echo "sign-launcher-release: $version is not a version the launcher accepts (a semantic version, numbers up to 2^64-1)" >&2
  exit 2
fi
if ! [[ $target =~ ^[a-z0-9]+([-_][a-z0-9]+)*$ ]]; then
  echo "sign-launcher-release: $target is not a release target such as linux-x86_64" >&2
  exit 2
fi
[ -f "$program" ] || { echo "sign-launcher-release: $program is not a file" >&2; exit 2; }
command -v minisign >/dev/null || { echo "sign-launcher-release: minisign is missing (scripts/setup.sh installs it)" >&2; exit 1; }

minisign -S -s "$key" -m "$program" -x "$program.minisig" -t "pelmoran-launcher $version $target"
# The launcher accepts only the prehashed form ("ED": Ed25519 over the file's BLAKE2b-512 digest),
# which minisign makes by default since 0.10; an older one writes the legacy form, refused here.
if [ "$(sed -n 2p "$program.minisig" | base64 -d | head -c 2)" != ED ]; then
  rm -f "$program.minisig"
  echo "sign-launcher-release: minisign wrote a legacy signature, which the launcher refuses (minisign 0.10 or later makes the prehashed one)" >&2
  exit 1
fi
echo "signed: $program.minisig"
