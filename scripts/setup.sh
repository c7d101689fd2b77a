#!/usr/bin/env bash
# Installs everything the project builds and tests with. Safe to run again:
# apt and npm only act on what is missing.
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(
  build-essential cmake ninja-build pkg-config git clang-format clang-tidy
  clang libclang-rt-14-dev
  libwebkit2gtk-4.1-dev libgtk-3-dev libdbusmenu-glib-dev libsecret-1-dev
  libcurl4-openssl-dev libssl-dev libsodium-dev nlohmann-json3-dev libbrotli-dev libicu-dev
  libtbb-dev libasio-dev libcpp-httplib-dev googletest libgtest-dev libgmock-dev
  libbenchmark-dev
  xvfb xauth x11-utils xcompmgr xdotool openbox imagemagick dbus dbus-x11 gnome-keyring libsecret-tools
  chromium curl openssl nginx-light psmisc procps desktop-file-utils appstream xdg-utils file binutils
  weston xwayland
  python3 python3-cryptography python3-gi time bc minisign
  exfat-fuse exfatprogs
  fonts-noto-color-emoji
)

# One question to the package database for all of them: asked once a package, a warm run spent
# seconds here. A package the database does not know is missing (dpkg-query names it on stderr).
declare -A installed=()
while read -r name status; do
  if [ "$status" = "install ok installed" ]; then installed[$name]=1; fi
done < <(dpkg-query -W -f='${Package} ${Status}\n' "${packages[@]}" 2>/dev/null || true)
missing=()
for p in "${packages[@]}"; do
  [ -n "${installed[$p]-}" ] || missing+=("$p")
done
if ((${#missing[@]})); then
  export DEBIAN_FRONTEND=noninteractive
  sudo_cmd=""
  [ "$(id -u)" -eq 0 ] || sudo_cmd="sudo"
  $sudo_cmd apt-get update -qq
  $sudo_cmd apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

# The page's build and test tools want Node 20.19 or 22.12 and later; Debian 12 ships 18. Where no
# such Node is on PATH, Debian's npm fetches one from the npm registry (the `node` package carries
# the official binary) into /usr/local, which comes first on PATH.
export NPM_CONFIG_UPDATE_NOTIFIER=false NPM_CONFIG_FUND=false
node_fits() {
  command -v node >/dev/null && command -v npm >/dev/null &&
    node -e 'const [a, b] = process.versions.node.split(".").map(Number);
             process.exit(a > 22 || (a === 22 && b >= 12) || (a === 20 && b >= 19) ? 0 : 1)' 2>/dev/null
}
if ! node_fits; then
  sudo_cmd=""
  [ "$(id -u)" -eq 0 ] || sudo_cmd="sudo"
  if ! command -v npm >/dev/null; then
    export DEBIAN_FRONTEND=noninteractive
    $sudo_cmd apt-get update -qq
    $sudo_cmd apt-get install -y -qq --no-install-recommends nodejs npm >/dev/null
  fi
  $sudo_cmd npm install --global --no-audit --loglevel=error node@22
  hash -r
  if ! node_fits; then
    echo "setup: Node 20.19 or 22.12 and later is needed, and $(command -v node || echo "no node") is $(node --version 2>/dev/null || echo "missing")" >&2
    exit 1
  fi
fi

for dir in web devplatform; do
  if [ -f "$dir/package-lock.json" ]; then
    stamp="$dir/node_modules/.setup-stamp"
    if [ ! -f "$stamp" ] || [ "$dir/package-lock.json" -nt "$stamp" ]; then
      (cd "$dir" && npm ci --no-audit --no-fund --loglevel=error)
      touch "$stamp"
    fi
  fi
done
