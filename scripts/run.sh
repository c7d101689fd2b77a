#!/usr/bin/env bash
# Builds the launcher and starts it against the local platform on loopback.
# Without a display it runs under Xvfb and says so.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh
cmake -S . -B build -G Ninja >/dev/null
cmake --build build -j"$(nproc)"

pids=()
cleanup() { for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done; }
trap cleanup EXIT

if [ -f devplatform/server.mjs ]; then
  node devplatform/server.mjs &
  pids+=($!)
fi

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  display=":${PELMORAN_XVFB_DISPLAY:-77}"
  echo "No display found: running the launcher under Xvfb on $display" \
       "(screenshot: DISPLAY=$display import -window root shot.png)"
  Xvfb "$display" -screen 0 1920x1080x24 -nolisten tcp &
  pids+=($!)
  export DISPLAY=$display
  for _ in $(seq 50); do xdpyinfo >/dev/null 2>&1 && break; sleep 0.1; done
fi

# Without a desktop session there is no unlocked keyring, and the first stored sign-in would wait
# on a password prompt: give the launcher a session bus of its own with a keyring for this run.
if [ -n "${display:-}" ] && [ -z "${DBUS_SESSION_BUS_ADDRESS:-}" ]; then
  dbus-run-session -- bash -c 'echo -n pelmoran-dev | gnome-keyring-daemon --unlock --components=secrets >/dev/null && exec ./build/pelmoran-launcher "$@"' run "$@"
else
  ./build/pelmoran-launcher "$@"
fi
