#!/usr/bin/env bash
# The launcher's memory in its real WebKit view over a long active run against the local platform
# (bench/webkit_memory.mjs), in a private X display with openbox, session bus and unlocked keyring:
#   bench/webkit_memory.sh [minutes, default 35] [options of webkit_memory.mjs: --snapshots <folder> ...]
# Needs the build's pelmoran-shell-probe (cmake --build build), Xvfb, openbox, gnome-keyring, node.
set -euo pipefail
cd "$(dirname "$0")/.."
source tests/e2e/x_session.sh
probe=$build/pelmoran-shell-probe
minutes=${1:-35}
launcher_script webkit-memory --platform Xvfb openbox gnome-keyring-daemon node -- "$probe" -- "$0" "$@"
require "an unlocked keyring" start_unlocked_keyring
node devplatform/server.mjs --port 0 --host 127.0.0.1 --quiet >"$work/platform.out" 2>&1 &
pids+=($!)
require "the local platform is up" wait_for 100 grep -q 'local platform on http://127.0.0.1:' "$work/platform.out"
api=$(grep -o 'local platform on http://127\.0\.0\.1:[0-9]*' "$work/platform.out" | head -1 | sed 's/.* on //')
write_settings "$api"
require "the X server is up" start_x_display
node bench/webkit_memory.mjs "${@:2}" --probe "$probe" --api "$api" --minutes "$minutes" --sample 3
