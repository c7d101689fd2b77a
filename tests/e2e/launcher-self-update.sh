#!/usr/bin/env bash
# The launcher updates itself from the local platform: a copy of the program in a temporary folder
# starts against the platform, a newer version is published through the platform's test hook, the
# settings card shows the download and "Перезапустить и обновить", the button replaces the program
# file and restarts it, and the restarted program reports the new version in app_info and in the
# footer of the settings screen. No crash report is sent. Then, with the platform gone, a check
# shows the updater's short Russian text.
# The program is pelmoran-shell-probe (the launcher's own start-up with the real pages, driven
# through a pipe); the new version is pelmoran-shell-probe-next, the same program one patch later.
# Leaves build/screenshots/self-update-{ready,restarted,no-connection}.png.
# Needs: Xvfb, openbox, xdotool, import (imagemagick), dbus, gdbus, gnome-keyring, node, curl, strip.
set -euo pipefail
cd "$(dirname "$0")/../.."
source tests/e2e/x_session.sh
launcher_script self-update --platform Xvfb openbox xdotool import gdbus gnome-keyring-daemon node curl strip -- \
  "$build/pelmoran-shell-probe" "$build/pelmoran-shell-probe-next" -- "$0" "$@"

require "the X server is up" start_x_display
require "the keyring serves secrets on the private bus" start_unlocked_keyring

node devplatform/server.mjs --port 0 --host 127.0.0.1 >"$work/platform.out" 2>&1 &
platform_pid=$!
pids+=($platform_pid)
require "the local platform is up" wait_for 100 bash -c "grep -q 'local platform on http://127.0.0.1:' '$work/platform.out'"
api=$(grep -o 'local platform on http://127\.0\.0\.1:[0-9]*' "$work/platform.out" | head -1 | sed 's/.* on //')
mkdir -p "$XDG_CONFIG_HOME/com.pelmoran.launcher"
printf '{"api_url": "%s"}' "$api" >"$XDG_CONFIG_HOME/com.pelmoran.launcher/settings.json"

# The program as a player has it: a copy of its own in a folder it may replace. Both versions go
# without their debugging sections, which only slow the publish and the download down.
mkdir -p "$work/app"
probe=$work/app/pelmoran-launcher
strip --strip-debug -o "$work/old" "$build/pelmoran-shell-probe"
strip --strip-debug -o "$work/next" "$build/pelmoran-shell-probe-next"
cp -p "$work/old" "$probe"
# A restart runs the program with its path alone; the page to show comes from the environment.
export PELMORAN_PROBE_MAIN_PAGE=index.html
start_probe index.html probe

page_true() { [ "$(call main "$1" 2>/dev/null)" = true ]; }
holds() { node -e 'const v = JSON.parse(process.argv[1]); process.exit(eval(process.argv[2]) ? 0 : 1)' "$1" "$2"; }
card='(() => { const h = [...document.querySelectorAll("section.card h3")].find((e) => e.textContent.trim() === "Обновления"); return h ? h.closest("section").innerText : ""; })()'
card_shows() { page_true "return $card.includes(\"$1\");"; }
footer_is() { page_true "return [...document.querySelectorAll(\".faint.small\")].some((e) => e.textContent === \"$1\");"; }
# The card and the footer below it in sight, for a screenshot.
show_card() {
  call main 'const h = [...document.querySelectorAll("section.card h3")].find((e) => e.textContent.trim() === "Обновления"); if (h) h.closest("section").scrollIntoView({ block: "center" }); return true;' >/dev/null || true
  sleep 0.3
}
version_of() { node -e 'console.log(JSON.parse(process.argv[1]).version)' "$(call main 'return await window.__PELMORAN_IPC__.invoke("app_info")')"; }
open_settings() {
  call main 'location.hash = "#/settings"; return true;' >/dev/null
  require "the card says the launcher is up to date ($1)" wait_for 100 card_shows "Установлена последняя версия"
  check "the footer names $1" wait_for 50 footer_is "Pelmoran Launcher $1 · linux x86_64 · ключ платформы закреплён"
}

# 1. sign in, then the settings screen of the running version.
require "the sign-in form is shown" wait_for 150 page_true 'return !!document.querySelector(".login-card input[name=login]")'
fill='const form = document.querySelector(".login-card"); const set = (name, value) => { const input = form.querySelector(`input[name=${name}]`); Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value").set.call(input, value); input.dispatchEvent(new Event("input", { bubbles: true })); };'
require "alice signs in" page_true "$fill set(\"login\", \"alice\"); set(\"password\", \"alice-password\"); form.querySelector(\"button[type=submit]\").click(); return true;"
require "the shell shows" wait_for 100 page_true 'return !!document.querySelector(".shell .user-chip")'
version=$(version_of)
next=$(node -e 'const [a, b, c] = process.argv[1].split("."); console.log(`${a}.${b}.${Number(c) + 1}`)' "$version")
echo "running $version, publishing $next"
open_settings "$version"
# Every text the card shows from here on, however briefly.
call main "window.seenCard = []; const note = () => { const t = $card; if (t && window.seenCard.at(-1) !== t) window.seenCard.push(t); }; new MutationObserver(note).observe(document.body, { subtree: true, childList: true, characterData: true }); note(); return true;" >/dev/null

# 2. a new version is published; its live message starts the check and the download. A downloaded
# update installs by itself at the first tick of a 3 s poll that finds no game or install running;
# the poll is held here, so that a loaded machine still finds the button before it.
call main 'const every = window.setInterval; window.setInterval = (run, ms, ...rest) => every(run, ms === 3000 ? ms * 1000 : ms, ...rest); return true;' >/dev/null
require "version $next is published" curl -fsS -X POST -H 'content-type: application/octet-stream' \
  --data-binary @"$work/next" "$api/__test/launcher-release?version=$next" -o /dev/null
ready_button='[...document.querySelectorAll("section.card button")].find((b) => b.textContent.trim() === "Перезапустить и обновить")'
require "the card offers \"Перезапустить и обновить\"" wait_for 150 page_true "return !!$ready_button;"
show_card
import -window root "$shots/self-update-ready.png"
seen=$(call main 'return window.seenCard')
check "the card showed \"Скачивается версия $next\" before" holds "$seen" "v.some((t) => t.includes('Скачивается версия $next'))"
check "the program file is still the old one" cmp -s "$probe" "$work/old"

# 3. the button installs and restarts: the same process runs the new program.
check "the button is pressed" page_true "const b = $ready_button; if (!b) return false; b.click(); return true;"
require "the program file is now version $next" wait_for 100 cmp -s "$probe" "$work/next"
restarted() { [ "$(readlink "/proc/$probe_pid/exe")" = "$probe" ] && [ "$(version_of 2>/dev/null)" = "$next" ]; }
require "the launcher restarted into the new file (same process $probe_pid)" wait_for 150 restarted
require "the restarted launcher signs in again from the keyring" wait_for 150 page_true 'return !!document.querySelector(".shell .user-chip")'
check "app_info reports $next" test "$(version_of)" = "$next"
open_settings "$next"
show_card
import -window root "$shots/self-update-restarted.png"
check "the restarted launcher asked for updates as $next" grep -q "/v1/launcher/update/linux-x86_64/$next" "$work/platform.out"
reports=$(curl -fsS "$api/__test/crash-reports")
check "no crash report was sent (got $reports)" test "$reports" = "[]"
check "no package is left in the update folder" bash -c "! ls -A '$XDG_DATA_HOME/com.pelmoran.launcher/updates' 2>/dev/null | grep -q ."
check "no signature or password in the launcher's output" \
  bash -c "! grep -qE 'alice-password|untrusted comment|trusted comment' '$work/probe.err' '$out'"

# 4. with the platform gone, a check tells the player in plain Russian.
kill "$platform_pid"
wait "$platform_pid" 2>/dev/null || true
check "\"Проверить сейчас\" is pressed" page_true '[...document.querySelectorAll("section.card button")].find((b) => b.textContent.trim() === "Проверить сейчас").click(); return true;'
check "the card says there is no connection" wait_for 100 card_shows \
  "Ошибка: проверка: нет соединения с сервером обновлений. Повтор через минуту"
show_card
import -window root "$shots/self-update-no-connection.png"
echo "screenshots: $shots/self-update-ready.png $shots/self-update-restarted.png $shots/self-update-no-connection.png"

echo "$passes passed, $failures failed"
if [ "$failures" -ne 0 ]; then
  sed 's/^/  /' "$work/probe.err" | tail -40
  exit 1
fi
