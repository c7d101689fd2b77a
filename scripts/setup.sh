#!/usr/bin/env bash
# Installs everything the project builds and tests with. Safe to run again:
# apt and npm only act on what is missing.
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(
  build-essential cmake ninja-build pkg-config git
  libwebkit2gtk-4.1-dev libgtk-3-dev libdbusmenu-glib-dev libsecret-1-dev
  libcurl4-openssl-dev libssl-dev libsodium-dev nlohmann-json3-dev libbrotli-dev
  libtbb-dev libasio-dev libcpp-httplib-dev googletest libgtest-dev libgmock-dev
  libbenchmark-dev
  xvfb xauth x11-utils xdotool openbox imagemagick dbus dbus-x11 gnome-keyring libsecret-tools
  chromium curl openssl nginx-light psmisc procps desktop-file-utils xdg-utils
  python3 python3-cryptography python3-gi time bc minisign
  fonts-noto-color-emoji
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  export DEBIAN_FRONTEND=noninteractive
  sudo_cmd=""
  [ "$(id -u)" -eq 0 ] || sudo_cmd="sudo"
  $sudo_cmd apt-get update -qq
  $sudo_cmd apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

if ! command -v node >/dev/null || ! command -v npm >/dev/null; then
  echo "setup: node and npm are required" >&2
  exit 1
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
