#!/usr/bin/env bash
# A Release configuration takes only keys of its own: the development updater key, a missing key
# or one not in its configured form stop the configuration with a message; a key pair made by
# minisign configures, and the program is built with that key.
set -euo pipefail
cd "$(dirname "$0")/../.."
root=$(pwd)

for tool in cmake minisign openssl base64; do
  command -v "$tool" >/dev/null || { echo "release-configure: $tool is missing (scripts/setup.sh installs it)"; exit 1; }
done

work=$(mktemp -d /tmp/pelmoran-release-XXXXXX)
trap 'rm -rf "$work"' EXIT

# A platform key of the release's own, so that only the updater key decides.
openssl genpkey -algorithm ed25519 -out "$work/platform.pem" 2>/dev/null
platform_key=$(openssl pkey -in "$work/platform.pem" -pubout -outform DER | tail -c 32 | base64 -w0 | tr '+/' '-_' | tr -d '=')
minisign -G -W -p "$work/release.pub" -s "$work/release.sec" >/dev/null
release_key=$(base64 -w0 "$work/release.pub")
dev_key=$(tr -d '\n' <devplatform/keys/DEVELOPMENT-ONLY-updater-minisign.pub.b64)

failures=0
passes=0
n=0
configure() {  # configure <updater key>: output in $log, status returned
  n=$((n + 1))
  log=$work/configure-$n.log
  cmake -S "$root" -B "$work/build-$n" -G Ninja -DCMAKE_BUILD_TYPE=Release -DPELMORAN_BUILD_WEB=OFF \
    -DPELMORAN_PLATFORM_KEY="$platform_key" -DPELMORAN_UPDATER_PUBKEY="$1" >"$log" 2>&1
}
pass() { echo "ok   - $1"; passes=$((passes + 1)); }
fail() {  # fail <description>: with the end of the configuration's output
  echo "FAIL - $1"
  sed 's/^/  /' "$log" | tail -15
  failures=$((failures + 1))
}
expect_refused() {  # expect_refused <description> <updater key> <part of the message>
  if configure "$2"; then
    fail "$1: configured"
  elif grep -qF -- "$3" "$log"; then
    pass "$1: refused"
  else
    fail "$1: refused without the message"
  fi
}

expect_refused "the development updater key" "$dev_key" "A Release build needs the updater's own key, not the development key"
expect_refused "no updater key" "" "PELMORAN_UPDATER_PUBKEY must be the Base64"
expect_refused "the key file's text instead of its Base64" "$(cat "$work/release.pub")" "PELMORAN_UPDATER_PUBKEY must be the Base64"

if configure "$release_key" && grep -qF "kUpdaterPubkey = \"$release_key\"" "$work/build-$n/generated/pelmoran/build_config.h"; then
  pass "a key made by minisign -G configures, and the build takes it"
else
  fail "a key made by minisign -G"
fi

echo "$passes passed, $failures failed"
[ "$failures" -eq 0 ]
