#!/usr/bin/env bash
# The launcher on a small Wayland output: weston nested in Xvfb with one output of 1920x1080
# pixels at scale 2, so 960x540 logical pixels, below weston's own panel, no X server beside it.
# The main window opens inside the output and clear of the panel (the compositor fits it to what
# the panel leaves), its page keeps its least size in CSS pixels (1040x660, drawn smaller), and
# once alice has signed in the title bar's wallet pill holds its sum on one line. Then the window
# is unmaximised and still lies inside the output. The launcher's own start-up with the real pages
# (pelmoran-shell-probe, index.html) against the local platform, with an unlocked keyring.
# Leaves build/screenshots/wayland-small-output.png (the whole output).
# Needs: Xvfb, weston (x11 backend), weston-debug, import (imagemagick), dbus, gnome-keyring, node.
set -euo pipefail
cd "$(dirname "$0")/../.."
root=$(pwd)
build=${PELMORAN_BUILD_DIR:-$root/build}
probe=$build/pelmoran-shell-probe
shots=$build/screenshots
mkdir -p "$shots"

for tool in Xvfb weston weston-debug import node gnome-keyring-daemon; do
  command -v "$tool" >/dev/null || { echo "wayland-small-output: $tool is missing (scripts/setup.sh installs it)"; exit 1; }
done
[ -x "$probe" ] || { echo "wayland-small-output: $probe not built"; exit 1; }
[ -d "$root/devplatform/node_modules" ] || { echo "wayland-small-output: devplatform/node_modules missing (scripts/setup.sh)"; exit 1; }

source tests/e2e/x_session.sh
run_in_private_bus "$0" "$@"
make_work_dir wayland-small
use_temp_home "$work"
dbus-update-activation-environment HOME XDG_CONFIG_HOME XDG_DATA_HOME XDG_CACHE_HOME XDG_RUNTIME_DIR
unset http_proxy https_proxy HTTP_PROXY HTTPS_PROXY all_proxy ALL_PROXY GDK_BACKEND GDK_SCALE GDK_DPI_SCALE

page_true() { [ "$(call main "$1" 2>/dev/null)" = true ]; }

require "an unlocked keyring" start_unlocked_keyring
node devplatform/server.mjs --port 0 --host 127.0.0.1 --quiet >"$work/platform.out" 2>&1 &
pids+=($!)
require "the local platform is up" wait_for 100 grep -q 'local platform on http://127.0.0.1:' "$work/platform.out"
write_settings "$(grep -o 'local platform on http://127\.0\.0\.1:[0-9]*' "$work/platform.out" | head -1 | sed 's/.* on //')"

require "the X server is up" start_x_display no-wm
outer=$DISPLAY
weston --backend=x11-backend.so --socket=pelmoran-e2e-small --width=960 --height=540 --scale=2 --use-pixman \
  --idle-time=0 --debug --log="$work/weston.log" >/dev/null 2>&1 &
pids+=($!)
export WAYLAND_DISPLAY=pelmoran-e2e-small
require "weston is up" wait_for 100 test -S "$XDG_RUNTIME_DIR/$WAYLAND_DISPLAY"
unset DISPLAY

# With the client's protocol log: a protocol error on a loaded machine names what was refused.
WAYLAND_DEBUG=client start_probe index.html probe
require "the sign-in form is shown" wait_for 150 page_true 'return !!document.querySelector(".login-card input[name=login]")'

# Where weston shows the main window, in logical pixels: "x0 y0 x1 y1".
main_view() {
  timeout 20 weston-debug scene-graph 2>/dev/null |
    grep -A1 "role xdg_toplevel, PID $probe_pid, .*top-level window 'Pelmoran'" |
    sed -n 's/.*position: (\([-0-9]*\), \([-0-9]*\)) -> (\([-0-9]*\), \([-0-9]*\)).*/\1 \2 \3 \4/p' | head -1
}
# weston's panel takes the output's top 32 rows.
inside_output() {
  local x0 y0 x1 y1
  read -r x0 y0 x1 y1 < <(main_view) || return 1
  [ -n "$y1" ] && [ "$x0" -ge 0 ] && [ "$y0" -ge 32 ] && [ "$x1" -le 960 ] && [ "$y1" -le 540 ]
}
check "the main window lies inside the output, below weston's 32-pixel panel ($(main_view))" wait_for 100 inside_output
layout=$(call main 'return [innerWidth, innerHeight]')
echo "the page is laid out at $layout CSS pixels"
check "the page keeps its least size, 1040x660 CSS pixels" \
  page_true 'return innerWidth >= 1040 && innerHeight >= 660 && document.documentElement.scrollHeight <= innerHeight'

fill='const form = document.querySelector(".login-card"); const set = (name, value) => { const input = form.querySelector(`input[name=${name}]`); Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value").set.call(input, value); input.dispatchEvent(new Event("input", { bubbles: true })); };'
require "alice's log-in and password are typed in" \
  page_true "$fill set(\"login\", \"alice\"); set(\"password\", \"alice-password\"); return true;"
require "the form is sent" page_true 'document.querySelector(".login-card button[type=submit]").click(); return true;'
require "the shell shows, naming alice, with the wallet pill" \
  wait_for 150 page_true 'const chip = document.querySelector(".sidebar .user-chip b"); return !!chip && chip.textContent === "Алиса" && !!document.querySelector(".wallet-pill");'
pill=$(call main 'const pill = document.querySelector(".wallet-pill"); const text = [...pill.childNodes].find((n) => n.nodeType === Node.TEXT_NODE); const range = document.createRange(); range.selectNodeContents(text); const r = pill.getBoundingClientRect(); return { text: pill.textContent, lines: range.getClientRects().length, inside: r.right <= innerWidth && r.bottom <= innerHeight };')
echo "the wallet pill: $pill"
check "its sum stands on one line, inside the window" bash -c "grep -q '\"lines\":1' <<<'$pill' && grep -q '\"inside\":true' <<<'$pill'"
# The nested weston shows a client's frames a few seconds late on a loaded machine.
sleep 5
import -window root -display "$outer" "$shots/wayland-small-output.png"
echo "screenshot: $shots/wayland-small-output.png"

# The page's own button, as the player unmaximises the window.
call main 'await window.__PELMORAN_IPC__.invoke("plugin:window|toggle_maximize"); return true;' >/dev/null || true
unmaximised_inside() {
  [ "$(call main 'return await window.__PELMORAN_IPC__.invoke("plugin:window|is_maximized")')" = false ] && inside_output
}
check "unmaximised, the window still lies inside the output" wait_for 50 unmaximised_inside
echo "unmaximised: $(main_view)"
check "and its page keeps its least size" page_true 'return innerWidth >= 1040 && innerHeight >= 660'

echo "$passes passed, $failures failed"
if [ "$failures" -ne 0 ]; then
  probe_errors "$work/probe.err"
  exit 1
fi
