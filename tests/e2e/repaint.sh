#!/usr/bin/env bash
# Repainting on an X screen without a compositing manager: the launcher's start-up with the real
# pages (pelmoran-shell-probe) shows the still sign-in screen (effects off); another X window
# covers part of it and moves away; with nothing else drawing there, that part shows the page
# again by itself, pixel for pixel as before it was covered. First with no window manager at all,
# then under openbox.
# Leaves build/screenshots/repaint-uncovered.png (the whole screen once the part is uncovered).
# Needs: Xvfb, openbox, xmessage, xdotool, xwininfo (x11-utils), import and compare (imagemagick).
set -euo pipefail
cd "$(dirname "$0")/../.."
root=$(pwd)
build=${PELMORAN_BUILD_DIR:-$root/build}
probe=$build/pelmoran-shell-probe
shots=$build/screenshots
mkdir -p "$shots"

for tool in Xvfb openbox xmessage xdotool xwininfo import compare; do
  command -v "$tool" >/dev/null || { echo "repaint: $tool is missing (scripts/setup.sh installs it)"; exit 1; }
done
[ -x "$probe" ] || { echo "repaint: $probe not built"; exit 1; }

source tests/e2e/x_session.sh
run_in_private_bus "$0" "$@"
make_work_dir repaint
require "the X server is up" start_x_display no-wm
use_temp_home "$work"
require "a quiet port for the platform address" hold_quiet_port
write_settings "$quiet_api" '"effects": false'
xdotool mousemove 0 0  # no hover repaints the page for us

page_true() { [ "$(call "$1" "$2" 2>/dev/null)" = true ]; }
start_probe index.html probe
require "the sign-in screen is drawn" \
  wait_for 150 page_true main 'return !!document.querySelector(".login-card") && !!document.querySelector(".login-headline")'
main=$(window_by_role main || true)
require "the main window is found" test -n "$main"

shot() {  # shot <file>: the area that gets covered
  import -window root -crop "${cw}x$ch+$cx+$cy" +repage "$1"
}
differing() { compare -metric AE "$1" "$2" null: 2>&1 || true; }
settled() {  # two shots of the area half a second apart agree
  shot "$work/a.png"
  sleep 0.5
  shot "$work/b.png"
  [ "$(differing "$work/a.png" "$work/b.png")" = 0 ]
}

covered() {
  shot "$work/covered.png"
  [ "$(differing "$work/before.png" "$work/covered.png")" -gt 1000 ]
}

cover_and_uncover() {  # cover_and_uncover <what>
  read -r mx my mw mh < <(xwininfo -id "$main" | awk '/Absolute upper-left X/ {x = $NF} /Absolute upper-left Y/ {y = $NF}
    /^ *Width:/ {w = $NF} /^ *Height:/ {h = $NF} END {print x, y, w, h}')
  # The left half of the sign-in screen: the form with its blinking caret stays out of it.
  cx=$((mx + mw / 8)) cy=$((my + mh / 8)) cw=$((mw * 2 / 5)) ch=$((mh / 2))
  # A blinking caret would have the page paint anew by itself.
  call main 'document.activeElement && document.activeElement.blur(); return true' >/dev/null || true
  check "$1: the page is still" wait_for 20 settled
  shot "$work/before.png"
  xmessage -geometry "${cw}x$ch+$cx+$cy" -bg white -fg white cover 2>/dev/null &
  local cover=$!
  check "$1: another window covers part of the launcher" wait_for 50 covered
  # Moved away, not closed: under a window manager it keeps the focus, so the launcher gets no
  # focus change that would have the page paint anew.
  local cover_window
  cover_window=$(xdotool search --onlyvisible --classname "^xmessage$" 2>/dev/null | head -1)
  xdotool windowmove --sync "$cover_window" 0 "$((my + mh + 50))" 2>/dev/null || kill "$cover"
  # Nothing else has the page paint: it comes back there by itself or not at all.
  check "$1: once it went, the uncovered part is the page again" wait_for 50 uncovered
  [ "$(differing "$work/before.png" "$work/after.png")" = 0 ] ||
    echo "  $(differing "$work/before.png" "$work/after.png") pixels still differ"
  kill "$cover"
  wait "$cover" 2>/dev/null || true
}
uncovered() {
  shot "$work/after.png"
  [ "$(differing "$work/before.png" "$work/after.png")" = 0 ]
}

cover_and_uncover "no window manager"
import -window root "$shots/repaint-uncovered.png"
echo "screenshot: $shots/repaint-uncovered.png"

openbox >/dev/null 2>&1 &
pids+=($!)
wait_for 50 bash -c "xprop -root _NET_SUPPORTING_WM_CHECK | grep -q 'window id'" || true
xdotool mousemove 0 0
cover_and_uncover "openbox"

echo "$passes passed, $failures failed"
if [ "$failures" -ne 0 ]; then
  echo "repaint: stderr of the probe:"
  sed 's/^/  /' "$work/probe.err" | head -40
  exit 1
fi
