#!/usr/bin/env bash
# The real launcher window under Xvfb: main window size and position, the hidden notification
# window, close-to-tray, hand-off of a second start, exit code 0 when the main window closes with
# close_to_tray off, and whether WebKit enforces the page policy of a scheme answer.
# Needs: Xvfb, openbox, xdotool, xwininfo/xprop (x11-utils), import (imagemagick), dbus.
set -euo pipefail
cd "$(dirname "$0")/../.."
root=$(pwd)
build=${PELMORAN_BUILD_DIR:-$root/build}
launcher=$build/pelmoran-launcher
probe=$build/pelmoran-csp-probe
shots=$build/screenshots
mkdir -p "$shots"

for tool in Xvfb openbox xdotool xwininfo xprop import; do
  command -v "$tool" >/dev/null || { echo "launcher-window: $tool is missing (scripts/setup.sh installs it)"; exit 1; }
done
[ -x "$launcher" ] || { echo "launcher-window: $launcher not built"; exit 1; }

# A session bus of our own for the tray icon and GTK.
source tests/e2e/x_session.sh
run_in_private_bus "$0" "$@"
make_work_dir window
start_x_display || { echo "launcher-window: no X server"; exit 1; }
use_temp_home "$work"
require "a quiet port for the platform address" hold_quiet_port
write_settings "$quiet_api"
# A tray host: closing the main window hides it to the tray only where a tray shows the icon.
/usr/bin/python3 tests/e2e/sni_watcher.py >"$work/watcher.out" 2>&1 &
pids+=($!)


# ---- first run: close_to_tray at its default (on) ---------------------------------------------
"$launcher" 2>"$work/first.err" &
first=$!
pids+=($first)
check "main window appears" wait_for 150 window_by_role main
main=$(window_by_role main || true)
sleep 3  # let the page paint before the screenshot
import -window root "$shots/launcher-main.png"
echo "screenshot: $shots/launcher-main.png"

if [ -n "$main" ]; then
  geometry=$(xwininfo -id "$main")
  width=$(sed -n 's/.*Width: //p' <<<"$geometry")
  height=$(sed -n 's/.*Height: //p' <<<"$geometry")
  check "main window is 1320x820 (got ${width}x${height})" test "$width" = 1320 -a "$height" = 820
  x=$(sed -n 's/.*Absolute upper-left X: *//p' <<<"$geometry")
  y=$(sed -n 's/.*Absolute upper-left Y: *//p' <<<"$geometry")
  check "main window is centred (at $x,$y)" test $(((1920 - 1320) / 2 - x)) -le 2 -a $((x - (1920 - 1320) / 2)) -le 2 \
    -a $(((1080 - 820) / 2 - y)) -le 2 -a $((y - (1080 - 820) / 2)) -le 2
  check "main window has no frame (no _MOTIF decorations)" bash -c "xprop -id $main _MOTIF_WM_HINTS | grep -q '0x2, 0x0, 0x0'"
fi

notify=$(window_by_role notify || true)
check "notification window exists" test -n "$notify"
if [ -n "$notify" ]; then
  check "notification window is hidden" is_hidden "$notify"
  check "notification window is a notification" bash -c "xprop -id $notify _NET_WM_WINDOW_TYPE | grep -q _NET_WM_WINDOW_TYPE_NOTIFICATION"
  nsize=$(xwininfo -id "$notify" | sed -n 's/.*Width: //p;s/.*Height: //p' | paste -sd x)
  check "notification window is 380x330 (got $nsize)" test "$nsize" = 380x330
fi

if [ -n "$main" ]; then
  xdotool windowactivate --sync "$main" >/dev/null 2>&1 || xdotool windowfocus "$main" || true
  xdotool key --clearmodifiers alt+F4
  check "closing main hides it (close to tray)" wait_for 50 is_hidden "$main"
  check "the launcher keeps running" running "$first"
fi

windows_before=$(xdotool search --name '^Pelmoran$' | wc -l)
# A whole process start: seconds on a loaded machine; only a hang reaches the limit (status 124).
set +e
timeout 60 "$launcher" "pelmoran://signin?code=e2e-secret" 2>"$work/second.err"
second_rc=$?
set -e
check "second start hands its link over and exits with 0 (got $second_rc)" test "$second_rc" = 0
windows_after=$(xdotool search --name '^Pelmoran$' | wc -l)
check "second start creates no window ($windows_before before, $windows_after after)" test "$windows_before" = "$windows_after"
# What the page receives of that link is checked in shell-windows.sh.
check "no sign-in code in any output" bash -c "! grep -q e2e-secret '$work/first.err' '$work/second.err'"
[ -n "$main" ] && check "second start shows the main window again" wait_for 50 is_viewable "$main"

kill -TERM "$first"
wait "$first" 2>/dev/null || true

# ---- second run: close_to_tray off, closing the main window ends the process with 0 -------------
write_settings "$quiet_api" '"close_to_tray": false'
"$launcher" 2>"$work/third.err" &
third=$!
pids+=($third)
check "main window appears again" wait_for 150 window_by_role main
main=$(window_by_role main || true)
if [ -n "$main" ]; then
  xdotool windowactivate --sync "$main" >/dev/null 2>&1 || true
  xdotool key --clearmodifiers alt+F4
  check "closing main ends the launcher" wait_for 50 bash -c "! kill -0 $third 2>/dev/null"
  set +e
  wait "$third"
  third_rc=$?
  set -e
  check "exit code is 0 (got $third_rc)" test "$third_rc" = 0
fi

# ---- a screen smaller than the window: it opens inside the work area ---------------------------
start_x_display 1280x720 || { echo "launcher-window: no 1280x720 X server"; exit 1; }
write_settings "$quiet_api"
"$launcher" 2>"$work/small.err" &
small=$!
pids+=($small)
check "main window appears on a 1280x720 screen" wait_for 150 window_by_role main
main=$(window_by_role main || true)
if [ -n "$main" ]; then
  sleep 3  # let the page paint before the screenshot
  import -window root "$shots/launcher-main-1280x720.png"
  echo "screenshot: $shots/launcher-main-1280x720.png"
  geometry=$(xwininfo -id "$main")
  x=$(sed -n 's/.*Absolute upper-left X: *//p' <<<"$geometry")
  y=$(sed -n 's/.*Absolute upper-left Y: *//p' <<<"$geometry")
  width=$(sed -n 's/.*Width: //p' <<<"$geometry")
  height=$(sed -n 's/.*Height: //p' <<<"$geometry")
  check "the window (${width}x${height} at $x,$y) lies inside the 1280x720 screen" \
    test "$x" -ge 0 -a "$y" -ge 0 -a $((x + width)) -le 1280 -a $((y + height)) -le 720
  check "and takes the whole of it, its least size being 1040x660" test "$width" = 1280 -a "$height" = 720
fi
kill -TERM "$small"
wait "$small" 2>/dev/null || true

# ---- the page policy of a scheme answer --------------------------------------------------------
if [ -x "$probe" ]; then
  "$probe" 2>/dev/null &
  probe_pid=$!
  pids+=($probe_pid)
  wait_for 100 xdotool search --name '^probe:csp' || true
  title=$(xdotool search --name '^probe:' getwindowname %@ 2>/dev/null | head -1)
  echo "policy probe title: $title"
  check "inline script with the nonce ran, the one without it was blocked" test "$title" = "probe:csp-nonce"
  { own_child "$probe_pid" && kill "$probe_pid"; } 2>/dev/null || true
fi

if [ "$failures" -ne 0 ]; then
  echo "launcher-window: $failures check(s) failed; stderr of the first run:"
  sed 's/^/  /' "$work/first.err" | head -40
  exit 1
fi
echo "launcher-window: all checks passed"
