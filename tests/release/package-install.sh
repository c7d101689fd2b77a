#!/usr/bin/env bash
# The launcher as a distribution packages it: a tree configured as a packager would (build type
# None, prefix /usr, BUILD_TESTING=OFF, keys of its own, the usual hardening flags) with the test
# libraries out of reach, built and installed into a DESTDIR. The configure must need neither
# GTest nor cpp-httplib and the build make no test, probe or benchmark; the DESTDIR must hold the
# program and nothing it could not run with, an entry that shows it in menus and opens its links,
# AppStream metadata, both valid, and its icons.
#   package-install.sh [CMAKE]
set -euo pipefail
cd "$(dirname "$0")/../.."
root=$(pwd)
cmake=${1:-cmake}

for tool in "$cmake" ninja minisign openssl desktop-file-validate appstreamcli file readelf; do
  command -v "$tool" >/dev/null || { echo "package-install: $tool is missing (scripts/setup.sh installs it)"; exit 1; }
done

work=$(mktemp -d /tmp/pelmoran-package-XXXXXX)
trap 'rm -rf "$work"' EXIT

failures=0
passes=0
pass() { echo "ok   - $1"; passes=$((passes + 1)); }
fail() {  # fail <description> [log]
  echo "FAIL - $1"
  [ -n "${2:-}" ] && sed 's/^/  /' "$2" | tail -20
  failures=$((failures + 1))
}

# Keys of the package's own.
openssl genpkey -algorithm ed25519 -out "$work/platform.pem" 2>/dev/null
platform_key=$(openssl pkey -in "$work/platform.pem" -pubout -outform DER | tail -c 32 | base64 -w0 | tr '+/' '-_' | tr -d '=')
minisign -G -W -p "$work/release.pub" -s "$work/release.sec" >/dev/null
release_key=$(base64 -w0 "$work/release.pub")
dev_platform=$(tr -d '\n' <devplatform/keys/DEVELOPMENT-ONLY-platform-ed25519.pub.b64url)

# The test libraries out of reach: GTest's package disabled, and a pkg-config that knows no
# cpp-httplib.
cat >"$work/pkg-config" <<'WRAP'
#!/bin/sh
for arg in "$@"; do
  case $arg in cpp-httplib*) echo "Package cpp-httplib was not found (hidden for the package check)" >&2; exit 1 ;; esac
done
exec pkg-config "$@"
WRAP
chmod +x "$work/pkg-config"

build=$work/build
dest=$work/root
log=$work/configure.log
if CFLAGS="-g -O2 -fstack-protector-strong -Wformat -Werror=format-security" \
  CXXFLAGS="-g -O2 -fstack-protector-strong -Wformat -Werror=format-security" \
  CPPFLAGS="-Wdate-time -D_FORTIFY_SOURCE=2" LDFLAGS="-Wl,-z,relro -Wl,-z,now" \
  "$cmake" -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=None -DCMAKE_INSTALL_PREFIX=/usr \
  -DCMAKE_INSTALL_SYSCONFDIR=/etc -DCMAKE_INSTALL_LOCALSTATEDIR=/var -DCMAKE_INSTALL_LIBDIR=lib/x86_64-linux-gnu \
  -DCMAKE_INSTALL_RUNSTATEDIR=/run -DBUILD_TESTING=OFF -DPELMORAN_BUILD_WEB=OFF \
  -DPELMORAN_PLATFORM_KEY="$platform_key" -DPELMORAN_UPDATER_PUBKEY="$release_key" \
  -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON -DPKG_CONFIG_EXECUTABLE="$work/pkg-config" \
  -DCMAKE_CXX_COMPILER_LAUNCHER="${CMAKE_CXX_COMPILER_LAUNCHER:-}" \
  -DCMAKE_C_COMPILER_LAUNCHER="${CMAKE_C_COMPILER_LAUNCHER:-}" >"$log" 2>&1; then
  pass "configures as a package without GTest or cpp-httplib"
else
  fail "configures as a package without GTest or cpp-httplib" "$log"
  echo "$passes passed, $failures failed"
  exit 1
fi
# GTest's switch is left unread: nothing looks for it any more.
unused=$(sed -n '/Manually-specified variables were not used/,/^$/p;/^    [A-Z_]/p' "$log" | grep -v CMAKE_DISABLE_FIND_PACKAGE_GTest || true)
if echo "$unused" | grep -qE 'BUILD_TESTING|CMAKE_INSTALL_|PELMORAN_'; then
  fail "the project reads BUILD_TESTING, the install paths and its own settings: unused $(echo "$unused" | tr -s ' \n' ' ')"
else
  pass "the project reads BUILD_TESTING, the install paths and its own settings"
fi
targets=$(ninja -C "$build" -t targets all 2>/dev/null | cut -d: -f1)
extra=$(printf '%s\n' "$targets" | grep -E '(^|/)[a-z_-]*(tests|probe|bench|fake-game|demo-game|paint-timer|self-update|x-dock|tray-manager|libpelmoran_sdk\.so)$' || true)
if [ -z "$extra" ]; then
  pass "the build makes no test, probe, benchmark or local platform program"
else
  fail "the build makes no test, probe, benchmark or local platform program: $(echo "$extra" | head -5 | tr '\n' ' ')"
fi

log=$work/build.log
if "$cmake" --build "$build" -j3 >"$log" 2>&1; then
  pass "builds"
else
  fail "builds" "$log"
  echo "$passes passed, $failures failed"
  exit 1
fi
log=$work/install.log
if DESTDIR=$dest "$cmake" --install "$build" >"$log" 2>&1; then
  pass "installs into a DESTDIR"
else
  fail "installs into a DESTDIR" "$log"
fi

# Exactly what the program needs at run time, and nothing else.
id=com.pelmoran.launcher
expected=(usr/bin/pelmoran-launcher "usr/share/applications/$id.desktop" "usr/share/metainfo/$id.metainfo.xml"
  "usr/share/icons/hicolor/scalable/apps/$id.svg")
sizes=(16 22 24 32 48 64 128 256)
for size in "${sizes[@]}"; do expected+=("usr/share/icons/hicolor/${size}x${size}/apps/$id.png"); done
installed=$(cd "$dest" && find . -type f -o -type l | sed 's|^\./||' | sort)
if [ "$installed" = "$(printf '%s\n' "${expected[@]}" | sort)" ]; then
  pass "the DESTDIR holds the program, its entry, its metadata and its icons, nothing else"
else
  fail "the DESTDIR holds: $(echo "$installed" | tr '\n' ' ')"
fi

program=$dest/usr/bin/pelmoran-launcher
if [ -x "$program" ] && ! grep -q "not found" <<<"$(ldd "$program")"; then
  pass "the program finds every library it links"
else
  fail "the program is missing or misses a library"
fi
# Its game keeper travels inside it (started from memory): no helper file to look for.
if grep -qaF "$platform_key" "$program" && ! grep -qaF "$dev_platform" "$program"; then
  pass "the program pins the package's platform key, not the development one"
else
  fail "the program pins the package's platform key, not the development one"
fi
# Read whole first: grep -q ending a pipe early would fail it under pipefail.
dynamic=$(readelf -d "$program") header=$(readelf -h "$program") symbols=$(readelf --dyn-syms --wide "$program")
if grep -q 'BIND_NOW' <<<"$dynamic" && grep -q 'DYN (Position-Independent' <<<"$header" &&
  grep -q '__stack_chk_fail' <<<"$symbols"; then
  pass "the package's hardening flags reach the program (PIE, BIND_NOW, stack protector)"
else
  fail "the package's hardening flags reach the program (PIE, BIND_NOW, stack protector)"
fi

entry=$dest/usr/share/applications/$id.desktop
if out=$(desktop-file-validate "$entry" 2>&1) && [ -z "$out" ]; then
  pass "the desktop entry validates"
else
  fail "the desktop entry validates: $out"
fi
value() { sed -n "s/^$1=//p" "$entry"; }
if [ "$(value Exec)" = "/usr/bin/pelmoran-launcher %u" ] && [ "$(value MimeType)" = "x-scheme-handler/pelmoran;" ] &&
  [ "$(value Icon)" = "$id" ] && [ -z "$(value NoDisplay)" ] && [ -z "$(value Hidden)" ]; then
  pass "the entry shows in menus, starts the installed program and opens pelmoran:// links"
else
  fail "the entry shows in menus, starts the installed program and opens pelmoran:// links" "$entry"
fi
if out=$(appstreamcli validate --no-net "$dest/usr/share/metainfo/$id.metainfo.xml" 2>&1); then
  pass "the metainfo validates"
else
  fail "the metainfo validates: $out"
fi
bad_icons=""
for size in "${sizes[@]}"; do
  file -b "$dest/usr/share/icons/hicolor/${size}x${size}/apps/$id.png" | grep -q "^PNG image data, $size x $size, 8-bit/color RGBA" ||
    bad_icons+=" $size"
done
if [ -z "$bad_icons" ] && grep -q '<svg' "$dest/usr/share/icons/hicolor/scalable/apps/$id.svg"; then
  pass "icons at ${sizes[*]} pixels and as SVG"
else
  fail "icons: wrong at$bad_icons"
fi

echo "$passes passed, $failures failed"
[ "$failures" -eq 0 ]
