#!/usr/bin/env bash
# A session bus slow only while the login is busy, as when autostart runs the launcher: a real
# dbus-daemon with an unlocked keyring and a StatusNotifierWatcher stand-in, behind slow_bus.py,
# which holds what the bus sends in its first 8 s for 3 s and then answers at once. Start-up does
# not wait for it (it sets the bus aside at its bound), yet once the bus answers, in the same run:
# the tray item registers with the watcher and a tray host shows the icon, the keyring answers, and
# alice signs in through the page's form with her refresh token stored in the keyring. Before that,
# the keyring's answer says the bus does not answer; never the address that stands in for none.
# The tray's first word waits for the bus: it is that a host shows the icon. The launcher with its
# real pages (pelmoran-shell-probe, index.html) under Xvfb, on the local platform.
# Then two hidden starts (pelmoran-launcher --minimized, as autostart runs it at login), each behind
# a bus slow for its first 8 s: with the watcher there the X server never maps the main window;
# with no watcher at all the window shows once the bus has answered and the wait for a tray host
# (30 s from the start) is over.
# Needs: Xvfb, xdotool, xprop and xev (x11-utils), python3, python3-gi, dbus, gnome-keyring,
# secret-tool (libsecret-tools), node.
set -euo pipefail
cd "$(dirname "$0")/../.."
/usr/bin/python3 -c 'from gi.repository import Gio' || { echo "slow-login-bus: python3-gi is missing"; exit 1; }
source tests/e2e/x_session.sh
probe=$build/pelmoran-shell-probe
launcher=$build/pelmoran-launcher
# The script makes its session bus itself, behind the slow stand-in.
launcher_script slow-login-bus --platform --own-bus Xvfb xdotool xprop xev python3 dbus-daemon gnome-keyring-daemon \
  secret-tool node -- "$probe" "$launcher" -- "$0" "$@"
require "the X server is up" start_x_display 171 no-wm

# The real bus, with what a desktop runs on it: the keyring and a tray host's watcher.
real="unix:path=$work/real.sock"
dbus-daemon --session --nofork --nopidfile --address="$real" --print-address=1 >"$work/real.address" 2>/dev/null &
pids+=($!)
require "the real bus is up" wait_for 50 test -s "$work/real.address"
on_real_bus() { DBUS_SESSION_BUS_ADDRESS=$real "$@"; }
printf 'pelmoran-e2e' | on_real_bus gnome-keyring-daemon --foreground --unlock --components=secrets >/dev/null 2>&1 &
pids+=($!)
require "the keyring serves secrets" wait_for 50 on_real_bus secrets_owned
DBUS_SESSION_BUS_ADDRESS=$real /usr/bin/python3 tests/e2e/sni_watcher.py >"$work/watcher.out" 2>&1 &
watcher_pid=$!
pids+=("$watcher_pid")
require "the watcher stand-in is up" wait_for 100 grep -q '^watcher up' "$work/watcher.out"

node devplatform/server.mjs --port 0 --host 127.0.0.1 --quiet >"$work/platform.out" 2>&1 &
pids+=($!)
require "the local platform is up" wait_for 100 grep -q 'local platform on http://127.0.0.1:' "$work/platform.out"
api=$(grep -o 'local platform on http://127\.0\.0\.1:[0-9]*' "$work/platform.out" | head -1 | sed 's/.* on //')
write_settings "$api"

# The login's bus: slow for its first 8 s, every call the launcher makes logged.
python3 tests/e2e/slow_bus.py "$work/slow.sock" "$real" 3 "$work/slow.count" 8 "$work/slow.log" >"$work/slow.out" 2>&1 &
pids+=($!)
require "the slow bus listens" wait_for 50 grep -q '^slow bus up' "$work/slow.out"
export DBUS_SESSION_BUS_ADDRESS="unix:path=$work/slow.sock"
unset NO_AT_BRIDGE AT_SPI_BUS_ADDRESS
start_probe index.html probe

page_true() { [ "$(call main "$1" 2>/dev/null)" = true ]; }
secret_get='try { const v = await window.__PELMORAN_IPC__.invoke("secret_get", { key: "refresh_token" }); return { answered: v }; } catch (e) { return { rejected: e }; }'

require "the sign-in form is shown" wait_for 150 page_true 'return !!document.querySelector(".login-card input[name=login]")'
early=$(call main "$secret_get" || true)
echo "the keyring's first answer: $early"
check "the keyring's first answer names no placeholder address ($early)" bash -c "! grep -q 'disabled' <<<\"\$1\"" _ "$early"
check "the keyring's first answer is an answer, or says the bus does not answer" \
  grep -qE '"answered":null|the session bus does not answer' <<<"$early"

# The bus answers at once from its ninth second on: the tray item gets there, and the tray's first
# word waited for it.
check "the tray item registers with the watcher once the bus answers" wait_for 150 grep -q '^registered ' "$work/watcher.out"
check "the launcher's log says a tray host shows the icon" wait_for 100 grep -qx 'tray: a tray host shows the icon' "$work/probe.err"
check "the tray's first word is that a host shows the icon" \
  bash -c "grep -m1 '^tray: ' '$work/probe.err' | grep -qx 'tray: a tray host shows the icon'"
read -r _ item _ < <(grep -m1 '^registered ' "$work/watcher.out" || echo "- none -")
menu_exported() {
  on_real_bus timeout 20 gdbus call --session --dest "$item" --object-path /MenuBar \
    --method com.canonical.dbusmenu.GetLayout -- 0 -1 '["label"]' | grep -q "'Выход'"
}
check "the item's menu is exported on the bus, «Выход» in it" wait_for 50 menu_exported
check "the keyring answers now" wait_for 100 bash -c "$(declare -f call); work=$work out=$out; call main '$secret_get' | grep -q '\"answered\":null'"

fill='const form = document.querySelector(".login-card"); const set = (name, value) => { const input = form.querySelector(`input[name=${name}]`); Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value").set.call(input, value); input.dispatchEvent(new Event("input", { bubbles: true })); };'
require "alice's log-in and password are typed in" \
  page_true "$fill set(\"login\", \"alice\"); set(\"password\", \"alice-password\"); return true;"
require "the form is sent" page_true 'document.querySelector(".login-card button[type=submit]").click(); return true;'
check "the shell shows, naming alice" \
  wait_for 100 page_true 'const chip = document.querySelector(".sidebar .user-chip b"); return !!document.querySelector(".shell") && !!chip && chip.textContent === "Алиса";'
check "her refresh token is in the keyring" \
  wait_for 50 bash -c "DBUS_SESSION_BUS_ADDRESS='$real' secret-tool lookup service com.pelmoran.launcher username refresh_token | grep -q ."
check "no word of the placeholder address in what the page was told" bash -c "! grep -q 'disabled:' '$out'"
# Libraries that asked the bus while it was set aside (the toolkit's accessibility) may say so.
grep 'disabled:' "$work/probe.err" | sed 's/^/launcher log: /' | head -5 || true
check "the launcher still runs" running "$probe_pid"
echo "calls the launcher made on the bus: $(grep -c ' call ' "$work/slow.log" || echo 0) over $(cat "$work/slow.count") connections"
exec 3>&-
kill "$probe_pid" 2>/dev/null || true
wait "$probe_pid" 2>/dev/null || true

# Hidden starts at a slow login. Each X window the server maps is recorded from before the start
# (no window manager here: ours are the root's children); a mark set on the root shows how far the
# record has come.
main_window() {
  local id
  for id in $(xdotool search --name '^Pelmoran$' 2>/dev/null); do
    if xprop -id "$id" WM_WINDOW_ROLE 2>/dev/null | grep -q '"main"'; then echo "$id"; return 0; fi
  done
  return 1
}
main_viewable() { local id; id=$(main_window) && [ "$(map_state "$id")" = IsViewable ]; }
# A property set on the root, again until the record has it (xev may not listen yet).
set_and_recorded() { xprop -root -f "$2" 8s -set "$2" mark && grep -q "($2)" "$work/$1.xev"; }
mark() { wait_for 50 set_and_recorded "$1" "$2"; }  # mark <name> <property>
hidden_start_behind_slow_bus() {  # hidden_start_behind_slow_bus <name>: sets launcher_pid, xev_pid
  xev -root -event substructure -event property >"$work/$1.xev" 2>/dev/null &
  xev_pid=$!
  pids+=("$xev_pid")
  mark "$1" "PELMORAN_START_$1" || return 1
  python3 tests/e2e/slow_bus.py "$work/$1.sock" "$real" 3 "$work/$1.count" 8 >"$work/$1.bus" 2>&1 &
  pids+=($!)
  wait_for 50 grep -q '^slow bus up' "$work/$1.bus" || return 1
  DBUS_SESSION_BUS_ADDRESS="unix:path=$work/$1.sock" "$launcher" --minimized >"$work/$1.out" 2>"$work/$1.err" &
  launcher_pid=$!
  pids+=("$launcher_pid")
}
never_mapped() {  # never_mapped <name>: the record, up to a mark set now, holds no map of the main window
  local id
  id=$(main_window) || return 1
  mark "$1" "PELMORAN_END_$1" || return 1
  ! grep -A1 '^MapNotify' "$work/$1.xev" | grep -qi "window $(printf '0x%x' "$id"),"
}
end_hidden_start() {
  kill "$launcher_pid" "$xev_pid" 2>/dev/null || true
  wait "$launcher_pid" "$xev_pid" 2>/dev/null || true
}

require "hidden start, watcher there: the launcher starts" hidden_start_behind_slow_bus watched
check "hidden start, watcher there: the log says a tray host shows the icon" \
  wait_for 150 grep -qx 'tray: a tray host shows the icon' "$work/watched.err"
check "hidden start, watcher there: the main window exists" wait_for 100 main_window
check "hidden start, watcher there: the X server never mapped the main window" never_mapped watched
check "hidden start, watcher there: the log never said that no tray host shows the icon" \
  bash -c "! grep -q '^tray: no tray host' '$work/watched.err'"
end_hidden_start

kill "$watcher_pid"
wait "$watcher_pid" 2>/dev/null || true
require "hidden start, no watcher: the launcher starts" hidden_start_behind_slow_bus unwatched
check "hidden start, no watcher: the log says no tray host shows the icon" \
  wait_for 150 grep -qx 'tray: no tray host shows the icon; closing the main window ends the launcher' "$work/unwatched.err"
check "hidden start, no watcher: the main window shows" wait_for 250 main_viewable
end_hidden_start

echo "$passes passed, $failures failed"
[ "$failures" -eq 0 ]
