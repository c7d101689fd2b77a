#!/usr/bin/env bash
# The tray icon of the real launcher as desktops host it, under Xvfb on a private session bus:
# first an XEmbed system tray alone (pelmoran-x-tray-manager): the icon docks there, a left
# click shows the hidden main window, a right click opens the menu. Then a StatusNotifierWatcher
# stand-in (sni_watcher.py): the item registers and the XEmbed icon goes away, Activate shows the
# hidden main window, the exported menu has its two entries in order, ContextMenu shows them at
# the asked point; when the watcher goes the XEmbed icon comes back; «Выход» ends with 0. Also:
# the main and the notification page run in one web process.
# Leaves build/screenshots/tray-xembed-menu.png and tray-context-menu.png.
# Needs: Xvfb, openbox, xdotool, xwininfo (x11-utils), import (imagemagick), dbus, gdbus, python3-gi.
set -euo pipefail
cd "$(dirname "$0")/../.."
root=$(pwd)
build=${PELMORAN_BUILD_DIR:-$root/build}
launcher=$build/pelmoran-launcher
tray_manager=$build/pelmoran-x-tray-manager
shots=$build/screenshots
mkdir -p "$shots"

for tool in Xvfb openbox xdotool xwininfo import gdbus; do
  command -v "$tool" >/dev/null || { echo "tray: $tool is missing (scripts/setup.sh installs it)"; exit 1; }
done
for program in "$launcher" "$tray_manager"; do
  [ -x "$program" ] || { echo "tray: $program not built"; exit 1; }
done
/usr/bin/python3 -c 'from gi.repository import Gio' || { echo "tray: python3-gi is missing"; exit 1; }

source tests/e2e/x_session.sh
run_in_private_bus "$0" "$@"
make_work_dir tray
start_x_display 131 || true
use_temp_home "$work"

bus() { gdbus call --session "$@"; }
item_call() { bus --dest "$item" --object-path /StatusNotifierItem --method "org.kde.StatusNotifierItem.$1" "${@:2}"; }
item_property() { bus --dest "$item" --object-path /StatusNotifierItem --method org.freedesktop.DBus.Properties.Get org.kde.StatusNotifierItem "$1"; }
menu_layout() { bus --dest "$item" --object-path "$menu_path" --method com.canonical.dbusmenu.GetLayout -- 0 -1 '["label"]'; }
menu_click() {  # menu_click <label>
  local id
  id=$(menu_layout | grep -o "([0-9]*, {'label': <'$1'>}" | grep -o '^([0-9]*' | tr -d '(')
  [ -n "$id" ] && bus --dest "$item" --object-path "$menu_path" --method com.canonical.dbusmenu.Event -- "$id" '"clicked"' '<"">' 0 >/dev/null
}
icon_window() { awk '/^docked/ {w = $2} /^undocked/ && $2 == w {w = ""} END {if (w) print w; else exit 1}' "$work/tray.out"; }
popup_menu_at() {  # a window of ours with its top-left corner at <x> <y>
  xwininfo -root -children | grep '"pelmoran-launcher"' | grep -q "x[0-9]*+$1+$2 "
}
close_main() {
  xdotool windowactivate --sync "$main" >/dev/null 2>&1 || true
  xdotool key --clearmodifiers alt+F4
  wait_for 50 is_hidden "$main"
}

# ---- an XEmbed tray alone ------------------------------------------------------------------------

"$tray_manager" >"$work/tray.out" 2>&1 &
pids+=($!)
"$launcher" --minimized >"$work/launcher.out" 2>"$work/launcher.err" &
launcher_pid=$!
pids+=("$launcher_pid")

check "the icon docks into the XEmbed tray" wait_for 100 icon_window
icon=$(icon_window || echo 0)
check "the docked icon is shown" wait_for 25 is_viewable "$icon"
check "the main window exists and starts hidden" wait_for 100 bash -c "source tests/e2e/x_session.sh; main=\$(window_by_role main) && is_hidden \$main"
main=$(window_by_role main || echo 0)
web_processes=$(pgrep -c -P "$launcher_pid" -x WebKitWebProces || true)
check "the main and notification pages share one web process (got $web_processes)" test "$web_processes" = 1
xdotool mousemove --window "$icon" 12 12 click 1
check "a left click on the XEmbed icon shows the main window" wait_for 50 is_viewable "$main"
check "closed to the tray" close_main
xdotool mousemove --window "$icon" 12 12 click 3
read -r ix iy < <(xwininfo -id "$icon" | awk '/Absolute upper-left X/ {x = $NF} /Absolute upper-left Y/ {y = $NF} END {print x, y}')
menu_below_icon() {  # a window of ours at the icon's left edge, its top within the icon's height
  xwininfo -root -children | grep '"pelmoran-launcher"' | grep -o '[0-9]*x[0-9]*+[-0-9]*+[-0-9]* ' |
    awk -F'[x+ ]' -v x="$ix" -v y="$iy" '$3 == x && $4 > y && $4 <= y + 32 {found = 1} END {exit !found}'
}
check "a right click opens the menu below the icon" wait_for 25 menu_below_icon
import -window root "$shots/tray-xembed-menu.png"
echo "screenshot: $shots/tray-xembed-menu.png"
xdotool key Escape
check "the right click did not show the main window" is_hidden "$main"

# ---- a StatusNotifierWatcher comes --------------------------------------------------------------

/usr/bin/python3 tests/e2e/sni_watcher.py >"$work/watcher.out" 2>&1 &
watcher_pid=$!
pids+=("$watcher_pid")
check "the item registers with the watcher" wait_for 100 grep -q '^registered ' "$work/watcher.out"
read -r _ item sender < <(grep -m1 '^registered ' "$work/watcher.out")
echo "registered: $item from $sender"
check "it registers from the launcher's own connection" \
  bash -c "gdbus call --session --dest org.freedesktop.DBus --object-path /org/freedesktop/DBus --method org.freedesktop.DBus.GetConnectionUnixProcessID $sender | grep -q ' $launcher_pid,)'"
check "the XEmbed icon goes while a watcher hosts the item" wait_for 50 bash -c "! xwininfo -id $icon 2>/dev/null | grep -q IsViewable"
check "the item says a left click is Activate, not its menu" bash -c "$(declare -f bus item_property); item=$item; item_property ItemIsMenu | grep -q '<false>'"
check "the item carries the 32x32 icon" bash -c "$(declare -f bus item_property); item=$item; item_property IconPixmap | grep -q '^(<\[(32, 32, \[byte'"
menu_path=$(item_property Menu | grep -o "'/[^']*'" | tr -d "'")
check "the item names its exported menu ($menu_path)" test -n "$menu_path"
layout=$(menu_layout || true)
echo "menu: $layout"
check "the menu holds «Открыть Pelmoran» then «Выход»" \
  bash -c "grep -q \"<'Открыть Pelmoran'>}, @av \[\])>, <([0-9]*, {'label': <'Выход'>}, @av \[\])>\]\" <<<\"\$1\"" _ "$layout"

item_call Activate 0 0 >/dev/null
check "Activate shows the hidden main window" wait_for 50 is_viewable "$main"
check "closed to the tray again" close_main
item_call ContextMenu 300 300 >/dev/null
check "ContextMenu opens the menu at the asked point" wait_for 25 popup_menu_at 300 300
import -window root "$shots/tray-context-menu.png"
echo "screenshot: $shots/tray-context-menu.png"
xdotool key Escape
check "ContextMenu did not show the main window" is_hidden "$main"
check "SecondaryActivate answers and leaves the window hidden" \
  bash -c "$(declare -f bus item_call); item=$item; item_call SecondaryActivate 0 0 >/dev/null && sleep 0.3 && ! xwininfo -id $main | grep -q IsViewable"

kill "$watcher_pid"
check "without the watcher the XEmbed icon comes back" \
  wait_for 50 bash -c "w=\$(awk '/^docked/ {w = \$2} END {print w}' '$work/tray.out'); xwininfo -id \$w 2>/dev/null | grep -q IsViewable"

menu_click "Выход" || true
check "«Выход» ends the launcher while its window is hidden" wait_for 50 bash -c "! kill -0 $launcher_pid 2>/dev/null"
set +e
wait "$launcher_pid"
rc=$?
set -e
check "exit code is 0 (got $rc)" test "$rc" = 0

echo "$passes passed, $failures failed"
if [ "$failures" -ne 0 ]; then
  echo "tray: stderr of the launcher:"
  sed 's/^/  /' "$work/launcher.err" | head -40
  echo "tray: tray manager:"
  sed 's/^/  /' "$work/tray.out"
  exit 1
fi
