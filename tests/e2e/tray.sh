#!/usr/bin/env bash
# The tray icon of the real launcher as desktops host it, under Xvfb with openbox on a private
# session bus, in three runs (each launcher pointed at a loopback port nothing answers on), after
# 0. a hidden start (--minimized, start_minimized) under plain Xvfb, no tray host: the main window
#    shows all the same, once its 30 s wait for a tray host is over; with a StatusNotifierWatcher
#    stand-in it starts hidden, and so it does when the watcher comes only 3 s after the tray said
#    that no host shows the icon (a panel that starts after the launcher at a login);
# 1. no tray host at all: closing the main window ends the launcher with 0 (nothing could bring a
#    hidden window back);
# 2. a StatusNotifierWatcher stand-in (sni_watcher.py) alone: the item registers, closing hides the
#    window to the tray, Activate shows it; once the watcher has gone (and no X tray is there
#    either), the next close ends the launcher;
# 3. an XEmbed system tray (pelmoran-x-tray-manager): the icon docks once, with no undock at start;
#    a left click shows the hidden main window, a right click opens the menu below the icon. Then a
#    watcher comes: the item registers and the XEmbed icon goes away, Activate shows the hidden
#    window, the exported menu has its two entries in order, ContextMenu shows them at the asked
#    point; when the watcher goes the XEmbed icon comes back; «Выход» ends with 0. Also: the main
#    and the notification page run in one web process;
# 4. tray hosts that go away: a watcher that ends while the window is hidden (the window shows), a
#    watcher no host has registered with (no tray until one does), an XEmbed tray that ends without
#    keeping the icon's window (the launcher runs on, shows the window, docks into the next tray).
# The hidden starts of run 0 with a watcher are recorded from the X server: the main window is never
# mapped, also while a panel replaces its watcher with no gap or starts late; once no watcher is
# left, it shows.
# No run logs a Gdk-CRITICAL.
# Leaves build/screenshots/tray-icon.png (the docked icon, enlarged), tray-xembed-menu.png and
# tray-context-menu.png.
# Needs: Xvfb, openbox, xdotool, xwininfo, xprop and xev (x11-utils), import and convert (imagemagick), dbus,
# gdbus, python3-gi.
set -euo pipefail
cd "$(dirname "$0")/../.."
root=$(pwd)
build=${PELMORAN_BUILD_DIR:-$root/build}
launcher=$build/pelmoran-launcher
tray_manager=$build/pelmoran-x-tray-manager
shots=$build/screenshots
mkdir -p "$shots"

for tool in Xvfb openbox xdotool xwininfo xprop xev import convert gdbus timeout; do
  command -v "$tool" >/dev/null || { echo "tray: $tool is missing (scripts/setup.sh installs it)"; exit 1; }
done
for program in "$launcher" "$tray_manager"; do
  [ -x "$program" ] || { echo "tray: $program not built"; exit 1; }
done
/usr/bin/python3 -c 'from gi.repository import Gio' || { echo "tray: python3-gi is missing"; exit 1; }

source tests/e2e/x_session.sh
run_in_private_bus "$0" "$@"
make_work_dir tray  # everything started here is listed in `pids` and ends with the script

# An X tool stuck on a server that no longer answers must not hold the run.
x() { timeout 10 "$@"; }

# A display number the server picks itself, so that runs side by side never meet.
Xvfb -displayfd 4 -screen 0 1920x1080x24 -nolisten tcp -noreset 4>"$work/display" >"$work/xvfb.log" 2>&1 &
xvfb_pid=$!
pids+=($!)
wait_for 150 test -s "$work/display" || { echo "tray: Xvfb did not start"; exit 1; }
export DISPLAY=":$(head -n1 "$work/display")"
use_temp_home "$work"
require "a quiet port for the platform address" hold_quiet_port
write_settings "$quiet_api"

# Our windows as the X server sees them now: looked up again at every check, never a stale id.
main_window() {
  local id
  for id in $(x xdotool search --name '^Pelmoran$' 2>/dev/null); do
    if x xprop -id "$id" WM_WINDOW_ROLE 2>/dev/null | grep -q '"main"'; then echo "$id"; return 0; fi
  done
  return 1
}
viewable() { x xwininfo -id "$1" 2>/dev/null | grep -q 'Map State: IsViewable'; }
main_viewable() { local id; id=$(main_window) && viewable "$id"; }
main_hidden() { local id; id=$(main_window) && ! viewable "$id"; }
close_main() {
  local id
  id=$(main_window) || return 1
  x xdotool windowactivate --sync "$id" >/dev/null 2>&1 || true
  x xdotool key --clearmodifiers alt+F4
}
ended() { ! kill -0 "$1" 2>/dev/null; }

start_launcher() {  # start_launcher <name> [arguments...]: sets launcher_pid
  "$launcher" "${@:2}" >"$work/$1.out" 2>"$work/$1.err" &
  launcher_pid=$!
  pids+=("$launcher_pid")
}
start_watcher() {  # sets watcher_pid once the stand-in holds its name
  /usr/bin/python3 tests/e2e/sni_watcher.py >"$work/watcher.out" 2>&1 &
  watcher_pid=$!
  pids+=("$watcher_pid")
  wait_for 100 grep -q '^watcher up' "$work/watcher.out"
}

bus() { x gdbus call --session "$@"; }
item_call() { bus --dest "$item" --object-path /StatusNotifierItem --method "org.kde.StatusNotifierItem.$1" "${@:2}"; }
item_property() { bus --dest "$item" --object-path /StatusNotifierItem --method org.freedesktop.DBus.Properties.Get org.kde.StatusNotifierItem "$1"; }
menu_layout() { bus --dest "$item" --object-path "$menu_path" --method com.canonical.dbusmenu.GetLayout -- 0 -1 '["label"]'; }
menu_click() {  # menu_click <label>
  local id
  id=$(menu_layout | grep -o "([0-9]*, {'label': <'$1'>}" | grep -o '^([0-9]*' | tr -d '(')
  [ -n "$id" ] && bus --dest "$item" --object-path "$menu_path" --method com.canonical.dbusmenu.Event -- "$id" '"clicked"' '<"">' 0 >/dev/null
}
popup_menu_at() {  # a window of ours with its top-left corner at <x> <y>
  x xwininfo -root -children | grep '"pelmoran-launcher"' | grep -q "x[0-9]*+$1+$2 "
}

report() {
  echo "$passes passed, $failures failed"
  if [ "$failures" -ne 0 ]; then
    local f
    for f in "$work"/*.err "$work/tray.out" "$work/watcher.out"; do
      [ -f "$f" ] || continue
      echo "tray: $(basename "$f"):"
      sed 's/^/  /' "$f" | head -40
    done
    exit 1
  fi
}

# ---- 0. a hidden start, with no tray host and with a watcher -------------------------------------

said() { grep -qx "$2" "$work/$1.err" 2>/dev/null; }  # said <start> <line of its log>
end_launcher() {
  { own_child "$launcher_pid" && kill "$launcher_pid"; } 2>/dev/null || true
  wait "$launcher_pid" 2>/dev/null || true
}
hidden_start() {  # hidden_start <name> <how>: a start meant to be hidden, by argument or by setting
  if [ "$2" = argument ]; then
    start_launcher "$1" --minimized
  else
    write_settings "$quiet_api" '"start_minimized": true'
    start_launcher "$1"
  fi
}
for how in argument setting; do
  hidden_start "hidden-$how-no-tray" "$how"
  check "no tray host, hidden start by $how: the log says no tray host shows the icon" \
    wait_for 100 said "hidden-$how-no-tray" "tray: no tray host shows the icon; closing the main window ends the launcher"
  # Once the wait for a tray host (30 s from the start) is over.
  check "no tray host, hidden start by $how: the main window shows all the same" wait_for 250 main_viewable
  end_launcher
  write_settings "$quiet_api"
done
# The X server's record of every top-level window mapped (no window manager here: ours are the
# root's children), from before the launcher starts: xev prints each event as it comes, and a
# property of the root's own, set once, shows that it listens.
record_maps() {  # record_maps <name>: sets xev_pid
  listening() { x xprop -root -f PELMORAN_XEV 8s -set PELMORAN_XEV "$1" && grep -q '^PropertyNotify' "$work/$1.xev"; }
  listening_or_ended() { listening "$1" || ! not_ended "$xev_pid"; }
  local attempt
  # An xev that found no server to talk to ends at once; it is the tool's failure, not the
  # launcher's, and it is started again while the server runs.
  for attempt in 1 2 3; do
    xev -root -event substructure -event property >"$work/$1.xev" 2>"$work/$1.xev.err" &
    xev_pid=$!
    pids+=("$xev_pid")
    wait_for 150 listening_or_ended "$1" && not_ended "$xev_pid" && return 0
    not_ended "$xev_pid" && break
    not_ended "$xvfb_pid" || break
  done
  echo "tray: xev (attempt $attempt): $(cat "$work/$1.xev.err")"
  not_ended "$xvfb_pid" || echo "tray: the X server has ended: $(tail -n 5 "$work/xvfb.log")"
  return 1
}
mapped() {  # mapped <name> <decimal window id>: the record holds a MapNotify of that window
  grep -A1 '^MapNotify' "$work/$1.xev" | grep -qi "window $(printf '0x%x' "$2"),"
}
check "the watcher stand-in is up" start_watcher
for how in argument setting; do
  require "the X server's record of maps begins" record_maps "hidden-$how"
  hidden_start "hidden-$how-watched" "$how"
  check "watcher, hidden start by $how: the log says a tray host shows the icon" \
    wait_for 100 said "hidden-$how-watched" "tray: a tray host shows the icon"
  # A window shown after the tray's word would be mapped by now.
  check "watcher, hidden start by $how: the main window exists and stays hidden" \
    bash -c "sleep 1; $(declare -f x main_window viewable main_hidden); main_hidden"
  main_id=$(main_window || echo 0)
  check "watcher, hidden start by $how: the X server never mapped the main window ($(grep -c '^MapNotify' "$work/hidden-$how.xev") maps recorded)" \
    bash -c "$(declare -f mapped); work=$work; [ '$main_id' != 0 ] && ! mapped hidden-$how $main_id"
  { own_child "$xev_pid" && kill "$xev_pid"; } 2>/dev/null || true
  end_launcher
  write_settings "$quiet_api"
done
kill "$watcher_pid"
wait "$watcher_pid" 2>/dev/null || true
: >"$work/watcher.out"

# A panel that starts after the launcher, as at a login where autostart runs first: the tray has
# said that no host shows the icon (nobody owns the watcher's name), and the panel's watcher comes
# 3 s later. The hidden window waits for it and is never mapped.
require "the X server's record of maps begins" record_maps late-panel
start_launcher late-panel --minimized
check "late panel: the log first says no tray host shows the icon" \
  wait_for 100 said late-panel "tray: no tray host shows the icon; closing the main window ends the launcher"
sleep 3 # the panel's own start
check "late panel: the watcher stand-in comes" start_watcher
check "late panel: the log then says a tray host shows the icon" wait_for 100 said late-panel "tray: a tray host shows the icon"
check "late panel: the main window exists and stays hidden" \
  bash -c "sleep 1; $(declare -f x main_window viewable main_hidden); main_hidden"
main_id=$(main_window || echo 0)
check "late panel: the X server never mapped the main window ($(grep -c '^MapNotify' "$work/late-panel.xev") maps recorded)" \
  bash -c "$(declare -f mapped); work=$work; [ '$main_id' != 0 ] && ! mapped late-panel $main_id"
{ own_child "$xev_pid" && kill "$xev_pid"; } 2>/dev/null || true
end_launcher
kill "$watcher_pid"
wait "$watcher_pid" 2>/dev/null || true
: >"$work/watcher.out"

# A panel that replaces its watcher with no moment between the two (the new one takes the name
# from the old): a hidden start stays hidden all through, the item taken by the new watcher. Once
# no watcher is left at all, the window shows.
/usr/bin/python3 tests/e2e/sni_watcher.py --replaceable >"$work/watcher.out" 2>&1 &
pids+=($!)
check "a replaceable watcher stand-in is up" wait_for 100 grep -q '^watcher up' "$work/watcher.out"
require "the X server's record of maps begins" record_maps replaced
start_launcher replaced --minimized
check "watcher replaced: the log says a tray host shows the icon" wait_for 100 said replaced "tray: a tray host shows the icon"
/usr/bin/python3 tests/e2e/sni_watcher.py --replace --replaceable >"$work/watcher-new.out" 2>&1 &
watcher_pid=$!
pids+=("$watcher_pid")
check "watcher replaced: the new watcher takes the item" wait_for 100 grep -q '^registered ' "$work/watcher-new.out"
# The launcher waits 3 s for a host to take the icon again before it says that none does: a
# window shown then would be mapped by now.
sleep 4
# A mark in the record: what the X server did before it is in the record once the mark is.
marked() { grep -q 'PELMORAN_MARK' "$work/replaced.xev"; }
x xprop -root -f PELMORAN_MARK 8s -set PELMORAN_MARK replaced
wait_for 50 marked || true
main_id=$(main_window || echo 0)
check "watcher replaced: the X server never mapped the main window" \
  bash -c "$(declare -f mapped); work=$work; [ '$main_id' != 0 ] && ! mapped replaced $main_id"
check "watcher replaced: the log never said that no tray host shows the icon" \
  bash -c "! grep -q '^tray: no tray host' '$work/replaced.err'"
kill "$watcher_pid"
check "no watcher left: the hidden main window shows" wait_for 100 main_viewable
check "no watcher left: the log says no tray host shows the icon" \
  wait_for 50 said replaced "tray: no tray host shows the icon; closing the main window ends the launcher"
{ own_child "$xev_pid" && kill "$xev_pid"; } 2>/dev/null || true
end_launcher
: >"$work/watcher.out"

# The other runs close windows through a window manager.
openbox >/dev/null 2>&1 &
pids+=($!)

# ---- 1. no tray host ----------------------------------------------------------------------------

start_launcher plain
check "no tray host: the main window shows" wait_for 150 main_viewable
close_main || true
check "no tray host: closing the main window ends the launcher" wait_for 100 ended "$launcher_pid"
rc=0
wait "$launcher_pid" || rc=$?
check "no tray host: exit code is 0 (got $rc)" test "$rc" = 0

# ---- 2. a StatusNotifierWatcher alone -----------------------------------------------------------

check "the watcher stand-in is up" start_watcher
start_launcher watched
check "watcher: the item registers" wait_for 100 grep -q '^registered ' "$work/watcher.out"
read -r _ item _ < <(grep -m1 '^registered ' "$work/watcher.out" || echo "- none -")
check "watcher: the main window shows" wait_for 150 main_viewable
close_main || true
check "watcher: closing hides the main window to the tray" wait_for 50 main_hidden
check "watcher: the launcher keeps running" running "$launcher_pid"
item_call Activate 0 0 >/dev/null || true
check "watcher: Activate shows the main window again" wait_for 50 main_viewable
kill "$watcher_pid"
# The launcher gives a host a few seconds to take the icon again; until it says none does, a close
# still hides.
check "watcher gone, no X tray: the log says no tray host shows the icon" \
  wait_for 100 said watched "tray: no tray host shows the icon; closing the main window ends the launcher"
close_main || true
check "watcher gone, no X tray: the next close ends the launcher" wait_for 100 ended "$launcher_pid"
rc=0
wait "$launcher_pid" || rc=$?
check "watcher gone: exit code is 0 (got $rc)" test "$rc" = 0

# ---- 3. an XEmbed tray, then a watcher beside it ------------------------------------------------

"$tray_manager" >"$work/tray.out" 2>&1 &
xtray_pid=$!
pids+=("$xtray_pid")
start_launcher xembed --minimized
icon_window() { awk '/^docked/ {w = $2} /^undocked/ && $2 == w {w = ""} END {if (w) print w; else exit 1}' "$work/tray.out"; }
icon_viewable() { local w; w=$(icon_window) && viewable "$w"; }
check "xembed: the icon docks into the XEmbed tray" wait_for 100 icon_viewable
check "xembed: the main window exists and starts hidden" wait_for 100 main_hidden
web_processes=$(pgrep -c -P "$launcher_pid" -x WebKitWebProces || true)
check "the main and notification pages share one web process (got $web_processes)" test "$web_processes" = 1
if icon=$(icon_window); then
  x import -window "$icon" "$work/icon.png" && x convert "$work/icon.png" -filter point -resize 800% "$shots/tray-icon.png" &&
    echo "screenshot: $shots/tray-icon.png"
  x xdotool mousemove --window "$icon" 12 12 click 1 || true
fi
check "xembed: a left click on the icon shows the main window" wait_for 50 main_viewable
close_main || true
check "xembed: closed to the tray" wait_for 50 main_hidden
menu_below_icon() {  # a window of ours at the icon's left edge, its top within the icon's height
  local w ix iy
  w=$(icon_window) || return 1
  read -r ix iy < <(x xwininfo -id "$w" | awk '/Absolute upper-left X/ {x = $NF} /Absolute upper-left Y/ {y = $NF} END {print x, y}')
  x xwininfo -root -children | grep '"pelmoran-launcher"' | grep -o '[0-9]*x[0-9]*+[-0-9]*+[-0-9]* ' |
    awk -F'[x+ ]' -v x="$ix" -v y="$iy" '$3 == x && $4 > y && $4 <= y + 32 {found = 1} END {exit !found}'
}
if icon=$(icon_window); then x xdotool mousemove --window "$icon" 12 12 click 3 || true; fi
check "xembed: a right click opens the menu below the icon" wait_for 25 menu_below_icon
x import -window root "$shots/tray-xembed-menu.png" && echo "screenshot: $shots/tray-xembed-menu.png"
x xdotool key Escape || true
check "xembed: the right click did not show the main window" main_hidden
check "xembed: the icon docked once, with no undock at start ($(tr '\n' ' ' <"$work/tray.out"))" \
  bash -c "[ \$(grep -c '^docked' '$work/tray.out') = 1 ] && ! grep -q '^undocked' '$work/tray.out'"

check "the watcher stand-in comes" start_watcher
check "the item registers with the watcher" wait_for 100 grep -q '^registered ' "$work/watcher.out"
read -r _ item sender < <(grep -m1 '^registered ' "$work/watcher.out" || echo "- none none")
echo "registered: $item from $sender"
check "it registers from the launcher's own connection" \
  bash -c "$(declare -f x bus); bus --dest org.freedesktop.DBus --object-path /org/freedesktop/DBus --method org.freedesktop.DBus.GetConnectionUnixProcessID $sender | grep -q ' $launcher_pid,)'"
check "the XEmbed icon goes while a watcher hosts the item" wait_for 50 bash -c "$(declare -f x viewable icon_window); work=$work; ! w=\$(icon_window) || ! viewable \$w"
check "the item says a left click is Activate, not its menu" bash -c "$(declare -f x bus item_property); item=$item; item_property ItemIsMenu | grep -q '<false>'"
check "the item carries the 32x32 icon" bash -c "$(declare -f x bus item_property); item=$item; item_property IconPixmap | grep -q '^(<\[(32, 32, \[byte'"
menu_path=$(item_property Menu | grep -o "'/[^']*'" | tr -d "'" || true)
check "the item names its exported menu ($menu_path)" test -n "$menu_path"
layout=$(menu_layout || true)
echo "menu: $layout"
check "the menu holds «Открыть Pelmoran» then «Выход»" \
  bash -c "grep -q \"<'Открыть Pelmoran'>}, @av \[\])>, <([0-9]*, {'label': <'Выход'>}, @av \[\])>\]\" <<<\"\$1\"" _ "$layout"

item_call Activate 0 0 >/dev/null || true
check "Activate shows the hidden main window" wait_for 50 main_viewable
close_main || true
check "closed to the tray again" wait_for 50 main_hidden
item_call ContextMenu 300 300 >/dev/null || true
check "ContextMenu opens the menu at the asked point" wait_for 25 popup_menu_at 300 300
x import -window root "$shots/tray-context-menu.png" && echo "screenshot: $shots/tray-context-menu.png"
x xdotool key Escape || true
check "ContextMenu did not show the main window" main_hidden
item_call SecondaryActivate 0 0 >/dev/null || true
check "SecondaryActivate answers and leaves the window hidden" bash -c "sleep 0.3; $(declare -f x main_window viewable main_hidden); main_hidden"

kill "$watcher_pid"
check "without the watcher the XEmbed icon comes back" wait_for 50 icon_viewable

menu_click "Выход" || true
check "«Выход» ends the launcher while its window is hidden" wait_for 50 ended "$launcher_pid"
rc=0
wait "$launcher_pid" || rc=$?
check "exit code is 0 (got $rc)" test "$rc" = 0
# ---- 4. tray hosts that go away ------------------------------------------------------------------

# A watcher that ends while the window is hidden, no X tray beside it: the window shows again,
# the launcher runs on.
kill "$xtray_pid"
wait "$xtray_pid" 2>/dev/null || true
: >"$work/watcher.out"
check "the watcher stand-in is up again" start_watcher
start_launcher watcher-ends --minimized
check "watcher ends: the item registers" wait_for 100 grep -q '^registered ' "$work/watcher.out"
check "watcher ends: the main window starts hidden" wait_for 100 main_hidden
kill "$watcher_pid"
check "watcher ends: the hidden main window shows" wait_for 100 main_viewable
check "watcher ends: the log says no tray host shows the icon" \
  wait_for 50 said watcher-ends "tray: no tray host shows the icon; closing the main window ends the launcher"
check "watcher ends: the launcher runs on" running "$launcher_pid"
end_launcher

# A watcher no host has registered with (a panel that is gone left it behind) is no tray; once a
# host registers, it is.
/usr/bin/python3 tests/e2e/sni_watcher.py --no-host >"$work/watcher.out" 2>&1 &
watcher_pid=$!
pids+=("$watcher_pid")
check "the watcher stand-in without a host is up" wait_for 100 grep -q '^watcher up' "$work/watcher.out"
start_launcher hostless --minimized
check "hostless watcher: the item registers" wait_for 100 grep -q '^registered ' "$work/watcher.out"
check "hostless watcher: the log says no tray host shows the icon" \
  wait_for 100 said hostless "tray: no tray host shows the icon; closing the main window ends the launcher"
# A host may still register: the window shows once the wait for one is over (30 s from the start).
check "hostless watcher: the hidden start shows the main window" wait_for 250 main_viewable
kill -USR1 "$watcher_pid"
check "a host registers: the log says a tray host shows the icon" wait_for 100 said hostless "tray: a tray host shows the icon"
close_main || true
check "a host registers: closing hides the main window to the tray" wait_for 50 main_hidden
check "a host registers: the launcher runs on" running "$launcher_pid"
end_launcher
kill "$watcher_pid"
wait "$watcher_pid" 2>/dev/null || true

# An XEmbed tray that ends without keeping the icon's window (no save-set), as a panel restart
# does: the launcher runs on, shows its hidden window, and the next tray docks the icon again.
"$tray_manager" >"$work/tray-ends.out" 2>&1 &
tray_pid=$!
pids+=("$tray_pid")
start_launcher tray-ends --minimized
docked_in() { grep -q '^docked' "$work/$1"; }
check "xembed tray ends: the icon docks" wait_for 100 docked_in tray-ends.out
check "xembed tray ends: the main window starts hidden" wait_for 100 main_hidden
kill "$tray_pid"
wait "$tray_pid" 2>/dev/null || true
check "xembed tray ends: the hidden main window shows" wait_for 100 main_viewable
check "xembed tray ends: the launcher runs on" running "$launcher_pid"
"$tray_manager" >"$work/tray-again.out" 2>&1 &
pids+=($!)
check "xembed tray ends: the next tray docks the icon" wait_for 100 docked_in tray-again.out
check "xembed tray ends: the log says a tray host shows the icon again" \
  wait_for 50 bash -c "[ \$(grep -cx 'tray: a tray host shows the icon' '$work/tray-ends.err') -ge 2 ]"
check "xembed tray ends: the launcher still runs" running "$launcher_pid"
# GDK still says once that it found the icon's window gone; nothing worse follows.
check "xembed tray ends: no X error" bash -c "! grep -E 'X Window System error|BadPicture|BadWindow' '$work/tray-ends.err'"
end_launcher

# The X tray icon docked once is also what keeps GDK's toplevel update count whole.
check "no run logged a Gdk-CRITICAL" bash -c "! grep -h 'Gdk-CRITICAL' '$work'/*.err"

report
