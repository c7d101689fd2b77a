#!/usr/bin/env bash
# The native bridge in real WebKit windows under Xvfb: runs the bridge probe, which prints one
# line per check and exits non-zero on any failure. Leaves build/screenshots/bridge-probe.png.
#
#   tests/e2e/bridge.sh [path/to/pelmoran-bridge-probe]
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
probe="${1:-}"
if [ -z "$probe" ]; then
  build="$root/build"
  cmake -S "$root" -B "$build" -G Ninja -DPELMORAN_DEVELOPMENT_BUILD=ON -DPELMORAN_BUILD_WEB=OFF >/dev/null
  cmake --build "$build" --target pelmoran-bridge-probe
  probe="$build/pelmoran-bridge-probe"
fi
shots="$root/build/screenshots"
mkdir -p "$shots"
home="$(mktemp -d)"
# The session bus's services may still write into it for a moment after the probe ends.
remove_home() { for _ in 1 2 3 4 5; do rm -rf "$home" 2>/dev/null && return; sleep 0.2; done; }
trap remove_home EXIT
# A private HOME and runtime folder: the web views keep nothing of the user's.
export HOME="$home" XDG_CONFIG_HOME="$home/config" XDG_DATA_HOME="$home/data" XDG_CACHE_HOME="$home/cache"
export XDG_RUNTIME_DIR="$home/run"
mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
# Without a GPU the composited layers do not reach the X framebuffer that the screenshot reads.
export NO_AT_BRIDGE=1 LIBGL_ALWAYS_SOFTWARE=1 WEBKIT_DISABLE_COMPOSITING_MODE=1
# Not exec: the trap above must run when the probe ends.
status=0
xvfb-run -a -s "-screen 0 1400x900x24" dbus-run-session -- "$probe" "$shots/bridge-probe.png" || status=$?
exit "$status"
