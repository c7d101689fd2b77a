#!/usr/bin/env bash
# A build is a release unless a development build is asked for by name, and a release takes only
# keys of its own. The gate (cmake/ReleaseGate.cmake) runs in one cmake -P process over the
# development keys spelled many ways, malformed and missing keys and a plain-http update host,
# with and without -DPELMORAN_DEVELOPMENT_BUILD=ON. What a configuration does with each build type
# is tried in a project without languages: without keys every type stops with the line that says
# how to go on, with the flag every type is a development build, and with its own keys every type
# is a release that says nothing. Then the launcher's own configuration runs twice: the
# development key refused, and a key made by minisign -G configuring a release.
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


own_updater="A release build needs the updater's own key, not the development key"
own_platform="A release build needs the platform's own key"
no_keys="A release build needs the platform's and the updater's own keys: pass"
malformed="PELMORAN_UPDATER_PUBKEY must be the Base64 of the updater's two-line minisign public key file"
bad_platform="PELMORAN_PLATFORM_KEY must be"
https_only="A release build asks for updates over HTTPS only"
how_to_develop="or ask for a development build with -DPELMORAN_DEVELOPMENT_BUILD=ON"
host=https://updates.pelmoran.net

cases=$work/cases.tsv
case_line() {  # case_line <description> <development> <platform> <updater> <host> <expected>
  printf '%s\t%s\t%s\t%s\t%s\t%s\n' "$@" >>"$cases"
}
for development in OFF ""; do
  shown=${development:-unset}
  for spelling in "exact file" "no final newline" "other comment" "CRLF" "other key id"; do
    case_line "release ($shown), development updater key ($spelling)" "$development" "$platform_key" "${dev_keys[$spelling]}" "$host" "$own_updater"
  done
  case_line "release ($shown), development platform key" "$development" "$dev_platform" "$release_key" "$host" "$own_platform"
  case_line "release ($shown), no keys" "$development" "" "" "$host" "$no_keys -DPELMORAN_PLATFORM_KEY="
  case_line "release ($shown), no platform key" "$development" "" "$release_key" "$host" "$no_keys -DPELMORAN_PLATFORM_KEY="
  case_line "release ($shown), no updater key" "$development" "$platform_key" "" "$host" "$no_keys -DPELMORAN_UPDATER_PUBKEY="
  case_line "release ($shown), plain-http update host" "$development" "$platform_key" "$release_key" "http://updates.pelmoran.net" "$https_only"
  case_line "release ($shown), plain-http update host in capitals" "$development" "$platform_key" "$release_key" "HTTP://updates.pelmoran.net" "$https_only"
  case_line "release ($shown), own keys" "$development" "$platform_key" "$release_key" "HTTPS://updates.pelmoran.net" release
done
for spelling in "exact file" "CRLF" "other key id"; do
  case_line "development, development keys ($spelling)" ON "$dev_platform" "${dev_keys[$spelling]}" "http://127.0.0.1" development
done
case_line "development, own keys" ON "$platform_key" "$release_key" "$host" development
# Malformed keys stop any configuration.
bad_line=$(printf '%s' "$key_line" | cut -c1-50)
for development in ON OFF; do
  case_line "$development, the key file's text instead of its Base64" $development "$platform_key" "$(sed -n 2p "$work/release.pub")" "$host" "$malformed"
  case_line "$development, a truncated key line" $development "$platform_key" "$(printf 'untrusted comment: x\n%s\n' "$bad_line" | base64 -w0)" "$host" "$malformed"
  case_line "$development, a key line without its comment" $development "$platform_key" "$(printf '%s\n' "$key_line" | base64 -w0)" "$host" "$malformed"
  case_line "$development, a third line" $development "$platform_key" "$( (cat "$dev_pub"; echo extra) | base64 -w0)" "$host" "$malformed"
  case_line "$development, a signature key of another algorithm" $development "$platform_key" "$(printf 'untrusted comment: x\n%s\n' "$( (printf 'ED'; printf '%s' "$key_line" | base64 -d | tail -c 40) | base64 -w0)" | base64 -w0)" "$host" "$malformed"
  case_line "$development, Base64 with unused bits set" $development "$platform_key" "${release_key%?=}B=" "$host" "$malformed"
  case_line "$development, a platform key of 42 characters" $development "${dev_platform:0:42}" "$release_key" "$host" "$bad_platform"
  case_line "$development, a platform key outside base64url" $development "+${dev_platform:1}" "$release_key" "$host" "$bad_platform"
done

# Only ON, in any case, asks for a development build; what else CMake would read as true stops.
how_to_ask="a development build is asked for with -DPELMORAN_DEVELOPMENT_BUILD=ON only"
for spelling in on On; do
  case_line "development asked for as '$spelling'" "$spelling" "$dev_platform" "${dev_keys[exact file]}" "http://127.0.0.1" development
done
for spelling in release y 2 developer ONN " 0" TRUE YES; do
  case_line "development asked for as '$spelling'" "$spelling" "$platform_key" "$release_key" "$host" "PELMORAN_DEVELOPMENT_BUILD is \"$spelling\": $how_to_ask"
done
for spelling in off No false n 0; do
  case_line "'$spelling' is a release" "$spelling" "$platform_key" "$release_key" "$host" release
done
# A platform key of small order verifies forged signatures: every encoding, in any build.
small_order="PELMORAN_PLATFORM_KEY is a point of small order"
ff=ffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff
for point in 0000000000000000000000000000000000000000000000000000000000000000 \
  0100000000000000000000000000000000000000000000000000000000000000 \
  26e8958fc2b227b045c3f489f2ef98f0d5dfac05d3c63339b13802886d53fc05 \
  c7176a703d4dd84fba3c0b760d10670f2a2053fa2c39ccc64ec7fd7792ac037a ec${ff}7f ed${ff}7f ee${ff}7f; do
  for sign in 0 80; do
    last=$(printf '%02x' $((0x${point:62:2} | 0x$sign)))
    key=$(printf '%s%s' "${point:0:62}" "$last" | xxd -r -p | base64 -w0 | tr '+/' '-_' | tr -d '=')
    for development in ON OFF; do
      case_line "$development, platform key of small order ${point:0:8}..$last" $development "$key" "$release_key" "$host" "$small_order"
    done
  done
done

log=$work/gate.log
if cmake -DCASES="$cases" -P tests/release/gate-cases.cmake >"$log" 2>&1; then
  pass "$(grep -c '^ok' "$log") gate cases"
else
  grep '^FAIL' "$log" || true
  fail "gate cases"
fi

# What a configuration does with each build type, in the project without languages.
gate_configure() {  # gate_configure <folder> <cmake arguments...>: output in $log
  log=$work/$1.log
  cmake -S tests/release/gate-project -B "$work/$1" "${@:2}" >"$log" 2>&1
}
for type in None RelWithDebInfo MinSizeRel "" Debug Release; do
  shown=${type:-no build type}
  if gate_configure "keyless-${type:-none}" -G Ninja -DCMAKE_BUILD_TYPE="$type"; then
    fail "$shown without keys: configured"
  elif said "$no_keys" && said "$how_to_develop"; then
    pass "$shown without keys: stops, saying how to pass the keys or ask for a development build"
  else
    fail "$shown without keys: stopped without the line"
  fi
  if gate_configure "dev-${type:-none}" -G Ninja -DCMAKE_BUILD_TYPE="$type" -DPELMORAN_DEVELOPMENT_BUILD=ON &&
    [ "$(grep -c "^Pelmoran: a development build ($shown) with the development platform and updater keys: " "$log")" = 1 ] &&
    said "gate: release=false"; then
    pass "$shown with the flag: a development build with the development keys, said in one line"
  else
    fail "$shown with the flag: not a development build with the development keys"
  fi
  if gate_configure "own-${type:-none}" -G Ninja -DCMAKE_BUILD_TYPE="$type" -DPELMORAN_PLATFORM_KEY="$platform_key" \
    -DPELMORAN_UPDATER_PUBKEY="$release_key" && said "gate: release=true" && ! said "development build" &&
    ! said "is not HTTPS"; then
    pass "$shown with its own keys: a release, nothing to say"
  else
    fail "$shown with its own keys: not a quiet release"
  fi
done
# A multi-configuration generator: one set of values for all its configurations, chosen the same way.
if gate_configure multi-keyless -G "Ninja Multi-Config"; then
  fail "Ninja Multi-Config without keys: configured"
elif said "$no_keys"; then
  pass "Ninja Multi-Config without keys: stops with the line"
else
  fail "Ninja Multi-Config without keys: stopped without the line"
fi
if gate_configure multi-dev -G "Ninja Multi-Config" -DPELMORAN_DEVELOPMENT_BUILD=ON && said "gate: release=false" &&
  said "Pelmoran: a development build (configurations Debug, Release, RelWithDebInfo) with the development"; then
  pass "Ninja Multi-Config with the flag: a development build"
else
  fail "Ninja Multi-Config with the flag: not a development build"
fi
# A tree configured for development and then without the flag: the cache kept no development key,
# so the release stops for want of its own.
if gate_configure switch -G Ninja -DPELMORAN_DEVELOPMENT_BUILD=ON &&
  ! gate_configure switch -G Ninja -DPELMORAN_DEVELOPMENT_BUILD=OFF && said "$no_keys"; then
  pass "a development tree configured again without the flag: stops for want of keys"
else
  fail "a development tree configured again without the flag"
fi
# A development tree configured again as a packager would, the flag not given again: it stops
# rather than keep the development build (and its keys) from the cache; a plain configure again
# stays the development build, and the flag given again with the new settings is one.
kept="This tree was configured as a development build"
for settings in "-DCMAKE_BUILD_TYPE=None" "-DCMAKE_INSTALL_PREFIX=/usr" "-DBUILD_TESTING=OFF" \
  "-DCMAKE_BUILD_TYPE=None -DCMAKE_INSTALL_PREFIX=/usr -DBUILD_TESTING=OFF -DPELMORAN_PLATFORM_KEY=$platform_key -DPELMORAN_UPDATER_PUBKEY=$release_key"; do
  tree=packager-$RANDOM
  # shellcheck disable=SC2086 # the settings are separate arguments
  if gate_configure "$tree" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DPELMORAN_DEVELOPMENT_BUILD=ON &&
    gate_configure "$tree" && said "gate: release=false" &&
    ! gate_configure "$tree" $settings && said "$kept" && said "pass -DPELMORAN_DEVELOPMENT_BUILD=ON to keep" &&
    ! said "gate: release" && ! gate_configure "$tree" && said "$kept" &&
    gate_configure "$tree" $settings -DPELMORAN_DEVELOPMENT_BUILD=ON && said "gate: release=false"; then
    pass "a development tree configured again with $settings, no flag: stops, saying how to keep it"
  else
    fail "a development tree configured again with $settings, no flag"
  fi
done
not_https="PELMORAN_DEFAULT_API_URL http://10.1.2.3:8787 is not HTTPS: this release build uses https://api.pelmoran.net instead"
if gate_configure release-given -G Ninja -DCMAKE_BUILD_TYPE=Release -DPELMORAN_PLATFORM_KEY="$platform_key" \
  -DPELMORAN_UPDATER_PUBKEY="$release_key" -DPELMORAN_DEFAULT_API_URL=http://10.1.2.3:8787 && said "$not_https" &&
  grep -qx 'PELMORAN_DEFAULT_API_URL:STRING=https://api.pelmoran.net' "$work/release-given/CMakeCache.txt"; then
  pass "Release, a plain-http default address given: replaced, and said so"
else
  fail "Release, a plain-http default address given: replaced, and said so"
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
  grep -qF "kPlatformKey = \"$platform_key\"" "$config" && grep -qF 'kDefaultApiUrl = "https://api.pelmoran.net"' "$config"; then
  pass "the launcher, RELEASE, a key made by minisign -G: configures a release with that key"
else
  fail "the launcher, RELEASE, a key made by minisign -G"
fi

echo "$passes passed, $failures failed"
[ "$failures" -eq 0 ]
