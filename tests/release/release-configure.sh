#!/usr/bin/env bash
# A Release configuration takes only keys of its own. The gate (cmake/ReleaseGate.cmake) runs in one
# cmake -P process over every spelling of Release and of the development keys, malformed keys, a
# multi-configuration generator and a plain-http update host; then the launcher's own configuration
# runs twice: the development key refused, and a key made by minisign -G configuring a Release
# build. What a multi-configuration generator tells the gate, and what a configuration says of
# itself (a development build, a default address replaced), is tried in a project without languages.
set -euo pipefail
cd "$(dirname "$0")/../.."
root=$(pwd)

for tool in cmake ninja minisign openssl base64; do
  command -v "$tool" >/dev/null || { echo "release-configure: $tool is missing (scripts/setup.sh installs it)"; exit 1; }
done

work=$(mktemp -d /tmp/pelmoran-release-XXXXXX)
trap 'rm -rf "$work"' EXIT

keys=devplatform/keys
dev_pub=$keys/DEVELOPMENT-ONLY-updater-minisign.pub
dev_platform=$(tr -d '\n' <$keys/DEVELOPMENT-ONLY-platform-ed25519.pub.b64url)
key_line=$(sed -n 2p "$dev_pub")

# A platform key and an updater key of the release's own.
openssl genpkey -algorithm ed25519 -out "$work/platform.pem" 2>/dev/null
platform_key=$(openssl pkey -in "$work/platform.pem" -pubout -outform DER | tail -c 32 | base64 -w0 | tr '+/' '-_' | tr -d '=')
minisign -G -W -p "$work/release.pub" -s "$work/release.sec" >/dev/null
release_key=$(base64 -w0 "$work/release.pub")

# The development updater key, spelled five ways; each is the same Ed25519 key.
declare -A dev_keys
dev_keys[exact file]=$(base64 -w0 "$dev_pub")
dev_keys[no final newline]=$(printf '%s' "$(cat "$dev_pub")" | base64 -w0)
dev_keys[other comment]=$(sed '1s/C5DD099CC41CC1B5/0123456789ABCDEF/' "$dev_pub" | base64 -w0)
dev_keys[CRLF]=$(sed 's/$/\r/' "$dev_pub" | base64 -w0)
dev_keys[other key id]=$(printf 'untrusted comment: minisign public key 8877665544332211\n%s\n' \
  "$( (printf 'Ed\x11\x22\x33\x44\x55\x66\x77\x88'; printf '%s' "$key_line" | base64 -d | tail -c 32) | base64 -w0)" |
  base64 -w0)

failures=0
passes=0
pass() { echo "ok   - $1"; passes=$((passes + 1)); }
fail() {  # fail <description>: with the end of the output in $log
  echo "FAIL - $1"
  sed 's/^/  /' "$log" | tail -15
  failures=$((failures + 1))
}
# CMake wraps its messages: the log is searched with its lines joined.
said() { tr -s ' \n' '  ' <"$log" | grep -qF -- "$1"; }

own_updater="A Release build needs the updater's own key, not the development key"
own_platform="A Release build needs the platform's own key"
malformed="PELMORAN_UPDATER_PUBKEY must be the Base64 of the updater's two-line minisign public key file"
bad_platform="PELMORAN_PLATFORM_KEY must be"
https_only="A Release build asks for updates over HTTPS only"
single_config="A Release build needs a single-configuration generator"
host=https://updates.pelmoran.net

cases=$work/cases.tsv
case_line() {  # case_line <description> <type> <multi> <types> <platform> <updater> <host> <expected>
  printf '%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\n' "$@" >>"$cases"
}
for type in Release release RELEASE rElEaSe; do
  for spelling in "exact file" "no final newline" "other comment" "CRLF" "other key id"; do
    case_line "$type, development updater key ($spelling)" "$type" 0 "" "$platform_key" "${dev_keys[$spelling]}" "$host" "$own_updater"
  done
  case_line "$type, development platform key" "$type" 0 "" "$dev_platform" "$release_key" "$host" "$own_platform"
  case_line "$type, plain-http update host" "$type" 0 "" "$platform_key" "$release_key" "http://updates.pelmoran.net" "$https_only"
  case_line "$type, plain-http update host in capitals" "$type" 0 "" "$platform_key" "$release_key" "HTTP://updates.pelmoran.net" "$https_only"
  case_line "$type, own keys" "$type" 0 "" "$platform_key" "$release_key" "HTTPS://updates.pelmoran.net" release
done
for spelling in "exact file" "CRLF" "other key id"; do
  case_line "Debug, development keys ($spelling)" Debug 0 "" "$dev_platform" "${dev_keys[$spelling]}" "http://127.0.0.1" development
done
case_line "no build type, development keys" "" 0 "" "$dev_platform" "${dev_keys[exact file]}" "$host" development
case_line "RelWithDebInfo, development keys" RelWithDebInfo 0 "" "$dev_platform" "${dev_keys[exact file]}" "$host" development
# Malformed keys stop any configuration.
bad_line=$(printf '%s' "$key_line" | cut -c1-50)
for type in Debug Release; do
  case_line "$type, no updater key" $type 0 "" "$platform_key" "" "$host" "$malformed"
  case_line "$type, the key file's text instead of its Base64" $type 0 "" "$platform_key" "$(sed -n 2p "$work/release.pub")" "$host" "$malformed"
  case_line "$type, a truncated key line" $type 0 "" "$platform_key" "$(printf 'untrusted comment: x\n%s\n' "$bad_line" | base64 -w0)" "$host" "$malformed"
  case_line "$type, a key line without its comment" $type 0 "" "$platform_key" "$(printf '%s\n' "$key_line" | base64 -w0)" "$host" "$malformed"
  case_line "$type, a third line" $type 0 "" "$platform_key" "$( (cat "$dev_pub"; echo extra) | base64 -w0)" "$host" "$malformed"
  case_line "$type, a signature key of another algorithm" $type 0 "" "$platform_key" "$(printf 'untrusted comment: x\n%s\n' "$( (printf 'ED'; printf '%s' "$key_line" | base64 -d | tail -c 40) | base64 -w0)" | base64 -w0)" "$host" "$malformed"
  case_line "$type, Base64 with unused bits set" $type 0 "" "$platform_key" "${release_key%?=}B=" "$host" "$malformed"
  case_line "$type, a platform key of 42 characters" $type 0 "" "${dev_platform:0:42}" "$release_key" "$host" "$bad_platform"
  case_line "$type, a platform key outside base64url" $type 0 "" "+${dev_platform:1}" "$release_key" "$host" "$bad_platform"
done
# A multi-configuration generator builds all its configurations with one set of values.
case_line "multi-config with Release" "" 1 "Debug,Release,RelWithDebInfo" "$platform_key" "$release_key" "$host" "$single_config"
case_line "multi-config with release" "" 1 "Debug,release" "$dev_platform" "${dev_keys[CRLF]}" "$host" "$single_config"
case_line "multi-config without Release" Release 1 "Debug,RelWithDebInfo" "$dev_platform" "${dev_keys[CRLF]}" "$host" development

log=$work/gate.log
if cmake -DCASES="$cases" -P tests/release/gate-cases.cmake >"$log" 2>&1; then
  pass "$(grep -c '^ok' "$log") gate cases"
else
  grep '^FAIL' "$log" || true
  fail "gate cases"
fi

# What a multi-configuration generator tells the gate, in a project without languages.
log=$work/multi.log
if cmake -S tests/release/gate-project -B "$work/multi" -G "Ninja Multi-Config" -DPELMORAN_PLATFORM_KEY="$platform_key" \
  -DPELMORAN_UPDATER_PUBKEY="$release_key" >"$log" 2>&1; then
  fail "Ninja Multi-Config: configured"
elif said "$single_config"; then
  pass "Ninja Multi-Config: refused"
else
  fail "Ninja Multi-Config: refused without the message"
fi

# What a configuration says of itself, in the project without languages: every build type but
# Release is a development build and says so in one line; a Release build that replaces a given
# plain-http default address says so.
gate_configure() {  # gate_configure <folder> <cmake arguments...>: output in $log
  log=$work/$1.log
  cmake -S tests/release/gate-project -B "$work/$1" -G Ninja "${@:2}" >"$log" 2>&1
}
for type in MinSizeRel RelWithDebInfo None Debug ""; do
  shown=${type:-no build type}
  if gate_configure "dev-${type:-none}" -DCMAKE_BUILD_TYPE="$type" &&
    [ "$(grep -c "^Pelmoran: a development build ($shown) with the development platform and updater keys: " "$log")" = 1 ]; then
    pass "$shown: one line says it is a development build with the development keys"
  else
    fail "$shown: no line says it is a development build with the development keys"
  fi
done
not_https="PELMORAN_DEFAULT_API_URL http://10.1.2.3:8787 is not HTTPS: this Release build uses https://api.pelmoran.net instead"
if gate_configure release-given -DCMAKE_BUILD_TYPE=Release -DPELMORAN_PLATFORM_KEY="$platform_key" \
  -DPELMORAN_UPDATER_PUBKEY="$release_key" -DPELMORAN_DEFAULT_API_URL=http://10.1.2.3:8787 && said "$not_https" &&
  grep -qx 'PELMORAN_DEFAULT_API_URL:STRING=https://api.pelmoran.net' "$work/release-given/CMakeCache.txt"; then
  pass "Release, a plain-http default address given: replaced, and said so"
else
  fail "Release, a plain-http default address given: replaced, and said so"
fi
if gate_configure release-quiet -DCMAKE_BUILD_TYPE=Release -DPELMORAN_PLATFORM_KEY="$platform_key" \
  -DPELMORAN_UPDATER_PUBKEY="$release_key" && ! said "is not HTTPS" && ! said "development build"; then
  pass "Release with its own keys and no address given: nothing to say"
else
  fail "Release with its own keys and no address given: nothing to say"
fi

# The launcher's own configuration runs the same gate: two whole configurations side by side.
cmake -S "$root" -B "$work/refused" -G Ninja -DCMAKE_BUILD_TYPE=release -DPELMORAN_BUILD_WEB=OFF \
  -DPELMORAN_PLATFORM_KEY="$platform_key" -DPELMORAN_UPDATER_PUBKEY="${dev_keys[CRLF]}" >"$work/refused.log" 2>&1 &
refused=$!
cmake -S "$root" -B "$work/own" -G Ninja -DCMAKE_BUILD_TYPE=RELEASE -DPELMORAN_BUILD_WEB=OFF \
  -DPELMORAN_PLATFORM_KEY="$platform_key" -DPELMORAN_UPDATER_PUBKEY="$release_key" >"$work/own.log" 2>&1 &
own=$!
log=$work/refused.log
if wait $refused; then
  fail "the launcher, release, development key with CRLF: configured"
elif said "$own_updater"; then
  pass "the launcher, release, development key with CRLF: refused"
else
  fail "the launcher, release, development key with CRLF: refused without the message"
fi
log=$work/own.log
config=$work/own/generated/pelmoran/build_config.h
if wait $own && grep -qF "kUpdaterPubkey = \"$release_key\"" "$config" && grep -qF "kReleaseBuild = true" "$config" &&
  grep -qF 'kDefaultApiUrl = "https://api.pelmoran.net"' "$config"; then
  pass "the launcher, RELEASE, a key made by minisign -G: configures a Release build with that key"
else
  fail "the launcher, RELEASE, a key made by minisign -G"
fi

echo "$passes passed, $failures failed"
[ "$failures" -eq 0 ]
