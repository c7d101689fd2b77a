#!/usr/bin/env bash
# The shell's windows as a person meets them: the launcher's own start-up with the real pages
# (pelmoran-shell-probe) under Xvfb and openbox, with a bottom panel so that the work area is
# smaller than the screen. Checks, through page script on the real bridge and through the
# window manager: the fonts of the loading view; the link of a first start, which the page is not
# sent but can ask for; deep links of second starts (each link reaches the page once) and the main
# window coming back; the notification window's place, stacking, focus, click-through and hiding;
# closing the main window with and without close_to_tray; the tray menu's "open" and "quit".
# Leaves build/screenshots/shell-first-screen.png, shell-fonts.png and shell-popup.png.
# Needs: Xvfb, openbox, xdotool, xwininfo/xprop (x11-utils), import (imagemagick), dbus, gdbus, node.
set -euo pipefail
cd "$(dirname "$0")/../.."
root=$(pwd)
build=${PELMORAN_BUILD_DIR:-$root/build}
probe=$build/pelmoran-shell-probe
dock=$build/pelmoran-x-dock
launcher=$build/pelmoran-launcher
shots=$build/screenshots
mkdir -p "$shots"

for tool in Xvfb openbox xdotool xwininfo xprop import gdbus node; do
  command -v "$tool" >/dev/null || { echo "shell-windows: $tool is missing (scripts/setup.sh installs it)"; exit 1; }
done
for program in "$probe" "$dock" "$launcher"; do
  [ -x "$program" ] || { echo "shell-windows: $program not built"; exit 1; }
done

# A session bus of our own for the tray icon and GTK.
source tests/e2e/x_session.sh
run_in_private_bus "$0" "$@"
make_work_dir shell
start_x_display || { echo "shell-windows: no X server"; exit 1; }
"$dock" 40 &
pids+=($!)
use_temp_home "$work"
require "a quiet port for the platform address" hold_quiet_port
write_settings "$quiet_api"
# A tray host: closing the main window hides it to the tray only where a tray shows the icon.
/usr/bin/python3 tests/e2e/sni_watcher.py >"$work/watcher.out" 2>&1 &
pids+=($!)

# ---- windows as the window manager sees them ----------------------------------------------------

geometry() {  # x y width height of a window's inside
  xwininfo -id "$1" | awk '/Absolute upper-left X/ {x = $NF} /Absolute upper-left Y/ {y = $NF}
    /^ *Width:/ {w = $NF} /^ *Height:/ {h = $NF} END {print x, y, w, h}'
}
# The current desktop's work area, as the window manager publishes it: x y width height.
workarea() {
  local desktop
  desktop=$(xprop -root _NET_CURRENT_DESKTOP | sed -n 's/.*= //p')
  xprop -root _NET_WORKAREA | sed 's/.*= //' | tr -d ',' |
    awk -v d="${desktop:-0}" '{print $(4 * d + 1), $(4 * d + 2), $(4 * d + 3), $(4 * d + 4)}'
}
# The window manager has taken in the panel: the work area stops above it.
panel_reserved() { [ "$(workarea)" = "0 0 1920 1040" ]; }
toplevel_of() {  # the child of the root that holds a window (a manager's frame, or the window)
  local id=$1 parent
  while :; do
    parent=$(xwininfo -children -id "$id" | sed -n 's/.*Parent window id: \(0x[0-9a-f]*\).*/\1/p')
    [ "$parent" = "$(xwininfo -root | sed -n 's/.*Window id: \(0x[0-9a-f]*\).*/\1/p')" ] && break
    [ -z "$parent" ] || [ "$parent" = 0x0 ] && break
    id=$parent
  done
  printf '0x%x\n' "$id"
}
stacking_index() {  # place of a window's top-level among the root's children, bottom first
  xwininfo -root -children | tac | grep -o '^ *0x[0-9a-f]*' | tr -d ' ' | grep -nx "$(toplevel_of "$1")" | cut -d: -f1
}

# ---- the probe: requests to its pages over a pipe, answers in its output -------------------------

probe_pid=
holds() {  # holds <json> <JavaScript expression over v>
  node -e 'const v = JSON.parse(process.argv[1]); process.exit(eval(process.argv[2]) ? 0 : 1)' "$1" "$2"
}
page_true() { [ "$(call "$1" "$2" 2>/dev/null)" = true ]; }
second_start() {  # second_start <args...>: the shipped launcher hands its command line over
  local rc=0
  timeout 60 "$launcher" "$@" 2>>"$work/second.err" || rc=$?  # only a hang reaches the limit
  [ "$rc" = 0 ]
}

# The tray icon's menu as a tray host reaches it: the item's dbusmenu on the session bus.
tray_menu=/MenuBar
bus_names_of() {  # unique bus names held by a process
  local name
  for name in $(gdbus call --session --dest org.freedesktop.DBus --object-path /org/freedesktop/DBus \
    --method org.freedesktop.DBus.ListNames | grep -o "':[0-9.]*'" | tr -d "'"); do
    gdbus call --session --dest org.freedesktop.DBus --object-path /org/freedesktop/DBus \
      --method org.freedesktop.DBus.GetConnectionUnixProcessID "$name" 2>/dev/null | grep -q " $1,)" && echo "$name"
  done
  return 0
}
tray_item_id() {  # tray_item_id <pid> <label>: prints "<bus name> <item id>"
  local name id
  for name in $(bus_names_of "$1"); do
    id=$(gdbus call --session --dest "$name" --object-path "$tray_menu" --method com.canonical.dbusmenu.GetLayout \
      -- 0 -1 '["label"]' 2>/dev/null | grep -o "([0-9]*, {'label': <'$2'>}" | grep -o '^([0-9]*' | tr -d '(')
    [ -n "$id" ] && { echo "$name $id"; return 0; }
  done
  return 1
}
tray_click() {  # tray_click <pid> <label>
  local target
  target=$(tray_item_id "$1" "$2") || return 1
  gdbus call --session --dest "${target% *}" --object-path "$tray_menu" --method com.canonical.dbusmenu.Event \
    -- "${target#* }" '"clicked"' '<"">' 0 >/dev/null
}

check "the work area leaves room for the panel" wait_for 50 panel_reserved
echo "work area: $(workarea)"

# ---- 1. the first screen with its fonts ---------------------------------------------------------

# Start-up runs through the loading view; with no stored sign-in it ends on the sign-in screen.
start_probe index.html loading
check "the sign-in screen is drawn in the main window" \
  wait_for 150 page_true main 'return !!document.querySelector(".login-card") && !!document.querySelector(".login-headline")'
fonts=$(call main 'await Promise.all([document.fonts.load("400 14px \"IBM Plex Sans\"", "Загрузка Pelmoran"), document.fonts.load("500 14px \"IBM Plex Sans\"", "Загрузка Pelmoran"), document.fonts.load("700 34px \"Chakra Petch\"", "PELMORAN 2024")]); await document.fonts.ready; const faces = [...document.fonts].map((f) => ({ family: f.family.replace(/^["\x27]|["\x27]$/g, ""), weight: f.weight, status: f.status })); return { faces, sans: document.fonts.check("14px \"IBM Plex Sans\"", "Привет"), display: document.fonts.check("700 20px \"Chakra Petch\"", "PELMORAN"), body: getComputedStyle(document.body).fontFamily, files: performance.getEntriesByType("resource").map((e) => e.name).filter((n) => /\.woff2$/.test(n)) };' || echo null)
loaded() { echo "v.faces.filter((f) => f.family === \"$1\" && f.status === \"loaded\").length"; }
echo "faces loaded: IBM Plex Sans $(node -e "const v = JSON.parse(process.argv[1]); console.log($(loaded "IBM Plex Sans"))" "$fonts" 2>/dev/null), Chakra Petch $(node -e "const v = JSON.parse(process.argv[1]); console.log($(loaded "Chakra Petch"))" "$fonts" 2>/dev/null)"
check "IBM Plex Sans faces loaded (Cyrillic and Latin, 400 and 500)" holds "$fonts" "$(loaded "IBM Plex Sans") >= 4"
check "a Chakra Petch face loaded" holds "$fonts" "$(loaded "Chakra Petch") >= 1"
check "document.fonts reports both families ready for their texts" holds "$fonts" 'v.sans === true && v.display === true'
check "body text uses IBM Plex Sans" holds "$fonts" 'v.body.startsWith("\"IBM Plex Sans\"")'
sleep 1  # one more frame with the loaded faces
import -window root "$shots/shell-first-screen.png"
echo "screenshot: $shots/shell-first-screen.png"
# The faces themselves, drawn in the page for a person to look at.
call main 'const d = document.createElement("div"); d.style.cssText = "position:fixed;left:32px;bottom:32px;color:#f1e9e2"; d.innerHTML = "<h1 style=\"font-family:var(--font-display);font-size:34px;font-weight:700;margin:0\">PELMORAN 2024 · Библиотека</h1><p style=\"font-size:14px;margin:8px 0 0\">IBM Plex Sans: Загрузка Pelmoran — быстрая установка игр</p>"; document.body.append(d); await document.fonts.ready; return true;' >/dev/null || true
sleep 1
import -window root "$shots/shell-fonts.png"
echo "screenshot: $shots/shell-fonts.png"

# ---- 2. the tray: the menu items, "open" and "quit" ------------------------------------------

main=$(window_by_role main || true)
tray_has_items() { tray_item_id "$probe_pid" "Открыть Pelmoran" && tray_item_id "$probe_pid" "Выход"; }
check "the tray menu holds \"Открыть Pelmoran\" and \"Выход\"" wait_for 25 tray_has_items
xdotool windowactivate --sync "$main" >/dev/null 2>&1 || true
xdotool key --clearmodifiers alt+F4
wait_for 50 is_hidden "$main" || true
tray_click "$probe_pid" "Открыть Pelmoran" || true
check "tray \"open\" shows the hidden main window" wait_for 50 is_viewable "$main"
xdotool windowactivate --sync "$main" >/dev/null 2>&1 || true
xdotool key --clearmodifiers alt+F4
check "closed to the tray again" wait_for 50 is_hidden "$main"
tray_click "$probe_pid" "Выход" || true
check "tray \"quit\" ends the launcher while its window is hidden" wait_for 50 bash -c "! kill -0 $probe_pid 2>/dev/null"
set +e
wait "$probe_pid"
rc=$?
set -e
check "exit code is 0 (got $rc)" test "$rc" = 0
exec 3>&-

# ---- 3. deep links of the first and of second starts, as the page receives them -----------------

# Started by a sign-in link: the page is not sent it, but can ask for it.
start_probe shell_probe.html shell --link "pelmoran://signin?code=e2e-first"
check "probe page is up with the bridge" wait_for 150 page_true main 'return !!(window.shellProbe && window.shellProbe.bridge)'
check "notification page is up with the bridge" \
  wait_for 150 page_true notify 'return document.readyState === "complete" && !!window.__PELMORAN_IPC__'
main=$(window_by_role main || true)
notify=$(window_by_role notify || true)
check "main and notification windows exist" test -n "$main" -a -n "$notify"
current_link() { call "$1" 'return await window.__PELMORAN_IPC__.invoke("plugin:deep-link|get_current").then((ok) => ({ ok }), (err) => ({ err }))'; }
check "the main page asks for the first start's link and gets it" \
  holds "$(current_link main)" 'JSON.stringify(v) === JSON.stringify({ ok: "pelmoran://signin?code=e2e-first" })'
check "the notification page may not ask" \
  holds "$(current_link notify)" 'v.err === "Command plugin:deep-link|get_current not allowed by ACL"'
# The notification page records what it is sent, through the same bridge.
# Its cards stay until the script hides the window: a check that the window is still shown after
# some event then depends on nothing else.
hold_notify_cards
call notify 'window.seen = { links: [], popups: [] }; const ipc = window.__PELMORAN_IPC__; ipc.listen("deep-link", (p) => window.seen.links.push(p)); ipc.listen("popup", (p) => window.seen.popups.push(p)); return true;' >/dev/null

xdotool windowactivate --sync "$main" >/dev/null 2>&1 || true
xdotool key --clearmodifiers alt+F4
check "closing main with close_to_tray on hides it" wait_for 50 is_hidden "$main"
check "the launcher keeps running in the tray" running "$probe_pid"

check "second start with one link exits with 0" second_start "pelmoran://signin?code=e2e-one"
check "the main window is shown again" wait_for 50 is_viewable "$main"
# A second start without arguments goes through the same queue: anything still owed from the
# first one has reached the page by the time this one has.
check "second start without arguments exits with 0" second_start
links=$(call main 'return window.shellProbe.links')
echo "main page links: $links"
check "the page received that link exactly once" holds "$links" 'JSON.stringify(v) === JSON.stringify(["pelmoran://signin?code=e2e-one"])'
check "the notification page received it once too" \
  holds "$(call notify 'return window.seen.links')" 'JSON.stringify(v) === JSON.stringify(["pelmoran://signin?code=e2e-one"])'
check "and it is now the current link" \
  holds "$(current_link main)" 'JSON.stringify(v) === JSON.stringify({ ok: "pelmoran://signin?code=e2e-one" })'

xdotool key --clearmodifiers alt+F4
wait_for 50 is_hidden "$main" || true
second_start "PELMORAN://signin?code=e2e-upper" || true
second_start "--minimized" "pelmoran://signin?code=e2e-min" || true
second_start "pelmoran://a" "https://example.invalid/" "pelmoran://b" || true
second_start || true
links=$(call main 'return window.shellProbe.links.slice(1)')
echo "main page links after three more starts: $links"
check "upper-case scheme: once, normalised; --minimized with a link: once; two links: each once, in order" \
  holds "$links" 'JSON.stringify(v) === JSON.stringify(["pelmoran://signin?code=e2e-upper", "pelmoran://signin?code=e2e-min", "pelmoran://a", "pelmoran://b"])'
check "a second start with --minimized still shows the main window" wait_for 50 is_viewable "$main"
check "no sign-in code in any output" bash -c "! grep -q 'code=e2e' '$work/shell.err' '$work/second.err'"

# ---- 4. the notification window -----------------------------------------------------------------

xdotool windowactivate --sync "$main" >/dev/null 2>&1 || true
active_before=$(xdotool getactivewindow 2>/dev/null || echo none)
check "main window is active before the popup" test "$active_before" = "$main"
card='{"kind":"friend_online","title":"Друг в сети","body":"Проба","avatar_url":null}'
answer=$(call main "return await window.shellProbe.invoke(\"popup\", { card: $card })")
check "popup answers null" holds "$answer" 'JSON.stringify(v) === JSON.stringify({ ok: null })'
check "the notification window is shown" wait_for 50 is_viewable "$notify"
# The place follows the work area the launcher found when it showed the card.
read -r wa_x wa_y wa_w wa_h < <(workarea)
expected_x=$((wa_x + wa_w - 392))
expected_y=$((wa_y + wa_h - 342))
wait_for 25 bash -c "xwininfo -id $notify | grep -q 'Absolute upper-left X: *$expected_x\$'" || true
read -r nx ny nw nh < <(geometry "$notify")
check "it sits at the work area's ($wa_x,$wa_y ${wa_w}x$wa_h) bottom right less (392, 342): expected $expected_x,$expected_y, got $nx,$ny" \
  test "$nx" = "$expected_x" -a "$ny" = "$expected_y"
check "it is 380x330 (got ${nw}x$nh)" test "$nw" = 380 -a "$nh" = 330
main_level=$(stacking_index "$main")
notify_level=$(stacking_index "$notify")
check "it is stacked above the main window ($notify_level over $main_level)" test "${notify_level:-0}" -gt "${main_level:-0}"
check "it takes no input focus (WM_HINTS)" bash -c "xprop -id $notify WM_HINTS | grep -q 'input focus: False'"
active_after=$(xdotool getactivewindow 2>/dev/null || echo none)
check "the main window keeps the focus" test "$active_after" = "$main"

call main 'return await window.shellProbe.invoke("popup", { card: "просто текст" })' >/dev/null
call main 'return await window.shellProbe.invoke("popup", { card: null })' >/dev/null
popups=$(call notify 'return window.seen.popups')
echo "notification page popups: $popups"
check "the notification page got each card as a JSON value, in call order" \
  holds "$popups" "require(\"node:util\").isDeepStrictEqual(v, [$card, \"просто текст\", null])"
check "the main page got no popup event" holds "$(call main 'return window.shellProbe.popups')" 'v.length === 0'
check "a missing card is refused" \
  holds "$(call main 'return await window.shellProbe.invoke("popup", {})')" 'typeof v.err === "string" && v.err.includes("card")'

# Click-through: a press inside the notification window, over the main window, reaches main.
read -r mx my mw mh < <(geometry "$main")
px=$((nx + 40))
py=$((ny + 40))
check "the press point ($px,$py) lies in both windows" \
  test "$px" -ge "$mx" -a "$px" -lt $((mx + mw)) -a "$py" -ge "$my" -a "$py" -lt $((my + mh))
xdotool mousemove "$px" "$py" click 1
check "the press went through to the main window at ($((px - mx)),$((py - my)))" \
  wait_for 25 page_true main "return window.shellProbe.presses.some((p) => p.x === $((px - mx)) && p.y === $((py - my)))"
check "the notification window stays shown after the press" is_viewable "$notify"
check "the notification page still holds its card, so it asked for no hiding" \
  page_true notify 'return document.querySelectorAll("[data-card-id]").length > 0'
check "and stays above the main window, which the press raised" test "$(stacking_index "$notify")" -gt "$(stacking_index "$main")"
import -window root "$shots/shell-popup.png"
echo "screenshot: $shots/shell-popup.png"

check "popup_idle from the notification page answers null" \
  holds "$(call notify 'return await window.__PELMORAN_IPC__.invoke("popup_idle")')" 'v === null'
check "popup_idle hides the notification window" wait_for 50 is_hidden "$notify"
check "popup_idle while hidden answers null" \
  holds "$(call notify 'return await window.__PELMORAN_IPC__.invoke("popup_idle")')" 'v === null'
check "a popup after popup_idle shows it again" \
  holds "$(call main "return await window.shellProbe.invoke(\"popup\", { card: $card })")" 'v.ok === null'
check "shown again" wait_for 50 is_viewable "$notify"

# ---- 5. closing the main window with close_to_tray switched off ends the launcher with 0 ----------

settings=$(call main 'const s = await window.__PELMORAN_IPC__.invoke("get_settings"); delete s.effective_library_dir; s.close_to_tray = false; await window.__PELMORAN_IPC__.invoke("save_settings", { settings: s }); return s.close_to_tray;')
check "close_to_tray switched off through save_settings" test "$settings" = false
xdotool windowactivate --sync "$main" >/dev/null 2>&1 || true
xdotool key --clearmodifiers alt+F4
check "closing main now ends the launcher" wait_for 50 bash -c "! kill -0 $probe_pid 2>/dev/null"
set +e
wait "$probe_pid"
rc=$?
set -e
check "exit code is 0 (got $rc)" test "$rc" = 0
check "the launcher reported exit 0" grep -qx "exit 0" "$out"

echo "$passes passed, $failures failed"
if [ "$failures" -ne 0 ]; then
  echo "shell-windows: stderr of the probe:"
  sed 's/^/  /' "$work/shell.err" | head -40
  exit 1
fi
