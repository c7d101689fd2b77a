#!/usr/bin/env bash
# A player's first game in the launcher: sign in as alice, open the demo game's page, install it,
# play it with the current SDK runtime's library placed beside it, kill the launcher and start it
# again while the game runs, close the game from the new launcher and uninstall it. Runs
# the launcher's own start-up with the real pages and the real native commands
# (pelmoran-shell-probe with index.html) under Xvfb and openbox, against the local
# platform on a free loopback port, with a private session bus and an unlocked keyring; settings,
# library and keyring live in a temporary home. The page is driven through script on the real
# bridge, the installed files and the game's process are checked from outside.
# Leaves build/screenshots/launcher-install-play.png (the demo game running beside the launcher,
# showing the version that the placed SDK library returns) and launcher-open-folder-failed.png (the
# toast of "Открыть папку" on a desktop where no program shows folders: the launcher's PATH holds
# only an opener that fails at once as xdg-open fails there).
# Needs: Xvfb, openbox, xdotool, import (imagemagick), dbus, gdbus, gnome-keyring, node.
set -euo pipefail
cd "$(dirname "$0")/../.."
source tests/e2e/x_session.sh
probe=$build/pelmoran-shell-probe
demo=$build/devplatform/demo-game/pelmoran-demo-game
slug=pelmoran-demo
# A session bus of our own for GTK and the keyring.
launcher_script install-play --platform Xvfb openbox xdotool import gdbus gnome-keyring-daemon node -- \
  "$probe" "$demo" -- "$0" "$@"
game_dir=$work/home/.local/share/com.pelmoran.launcher/games/$slug
runtime=$work/home/.local/share/com.pelmoran.launcher/sdk-runtime

# The running demo game: the process whose program is the installed executable.
# One find, not a readlink per process: forks are slow on a busy machine.
game_pids() {
  find /proc -mindepth 2 -maxdepth 2 -name exe -lname "$game_dir/bin/pelmoran-demo-game" 2>/dev/null |
    cut -d/ -f3
  return 0
}
game_running() { [ -n "$(game_pids)" ]; }
# Called when the script ends: the game is no child of this script.
cleanup_more() {
  local p
  for p in $(game_pids); do kill "$p" 2>/dev/null || true; done
}

# ---- display, window manager, keyring, platform ------------------------------------------------

require "the X server is up" start_x_display

require "the keyring serves secrets on the private bus" start_unlocked_keyring

node devplatform/server.mjs --port 0 --host 127.0.0.1 --quiet --demo-binary "$demo" \
  --sdk-library "$build/devplatform/sdk-library/libpelmoran_sdk.so" >"$work/platform.out" 2>&1 &
pids+=($!)
platform_url() { grep -o 'local platform on http://127\.0\.0\.1:[0-9]*' "$work/platform.out" | head -1 | sed 's/.* on //'; }
require "the local platform is up" wait_for 100 bash -c "grep -q 'local platform on http://127.0.0.1:' '$work/platform.out'"
api=$(platform_url)
echo "platform: $api"
require "the platform serves the built demo program" \
  bash -c "grep -q 'Demo game: built program' '$work/platform.out'"

mkdir -p "$XDG_CONFIG_HOME/com.pelmoran.launcher"
printf '{"api_url": "%s"}' "$api" >"$XDG_CONFIG_HOME/com.pelmoran.launcher/settings.json"

# ---- the launcher with its real pages, driven through a pipe ------------------------------------

# A desktop with no program for folders: the launcher's PATH holds only an opener that answers as
# xdg-open does there, with its words and code 3, and at once. The real xdg-open asks a dozen
# helpers first, which on a loaded machine outlasts the launcher's bound for the opener's verdict
# (a verdict that late reads as "shown"): the check would hinge on the machine's speed.
no_handlers=$work/no-handlers
mkdir -p "$no_handlers"
printf '#!/bin/sh\necho "xdg-open: no method available for opening '"'"'$1'"'"'" >&2\nexit 3\n' >"$no_handlers/xdg-open"
chmod +x "$no_handlers/xdg-open"
printf '#!/bin/sh\nPATH=%s exec %s "$@"\n' "$no_handlers" "$probe" >"$work/probe-without-handlers"
chmod +x "$work/probe-without-handlers"
probe=$work/probe-without-handlers start_probe index.html probe

page_true() { [ "$(call main "$1" 2>/dev/null)" = true ]; }
# The game page's action button whose text t meets a condition.
bar_button() { echo "[...document.querySelectorAll(\".game-action-bar button\")].find((b) => { const t = b.textContent.trim(); return $1; })"; }
shows_button() { page_true "const b = $(bar_button "t === \"$1\""); return !!b && !b.disabled;"; }
click_button() { page_true "const b = $(bar_button "t === \"$1\""); if (!b || b.disabled) return false; b.click(); return true;"; }
holds() {  # holds <json> <JavaScript expression over v>
  node -e 'const v = JSON.parse(process.argv[1]); process.exit(eval(process.argv[2]) ? 0 : 1)' "$1" "$2"
}

# 1. sign in through the page's form.
require "the sign-in form is shown" wait_for 150 page_true 'return !!document.querySelector(".login-card input[name=login]")'
fill='const form = document.querySelector(".login-card"); const set = (name, value) => { const input = form.querySelector(`input[name=${name}]`); Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value").set.call(input, value); input.dispatchEvent(new Event("input", { bubbles: true })); };'
require "alice's log-in and password are typed in" \
  page_true "$fill set(\"login\", \"alice\"); set(\"password\", \"alice-password\"); return true;"
require "the form is sent" page_true 'document.querySelector(".login-card button[type=submit]").click(); return true;'
require "the shell shows, naming alice" \
  wait_for 100 page_true 'const chip = document.querySelector(".sidebar .user-chip b"); return !!document.querySelector(".shell") && !!chip && chip.textContent === "Алиса";'

# 2. the game page and its install button.
call main "location.hash = \"#/games/$slug\"; return true;" >/dev/null
require "the game page offers \"Установить\"" wait_for 100 page_true \
  "const b = $(bar_button 't.startsWith("Установить")'); return !!b && !b.disabled;"
check "the library folder holds no game yet" test ! -e "$game_dir"
started=$(date +%s%N)
require "\"Установить\" is clicked" page_true \
  "const b = $(bar_button 't.startsWith("Установить")'); b.click(); return true;"

# 3. installed: the button turns into "Играть" and the files are in the game's folder.
require "the button turns into \"Играть\"" wait_for 300 shows_button "Играть"
echo "installed in $((($(date +%s%N) - started) / 1000000)) ms"
check "the program is the platform's demo build, byte for byte" cmp -s "$demo" "$game_dir/bin/pelmoran-demo-game"
for file in bin/libpelmoran_sdk.so data/readme.txt data/copy-of-readme.txt data/level-01.pak data/music.ogg \
  'data/Уровни/первый "уровень".txt'; do
  check "installed: $file" test -s "$game_dir/$file"
done
check "data/level-01.pak has its 1.5 MiB" test "$(stat -c %s "$game_dir/data/level-01.pak" 2>/dev/null)" = $((1536 * 1024))
state=$(cat "$game_dir/.pelmoran/state.json" 2>/dev/null || echo null)
echo "state.json: $(node -e 'const v = JSON.parse(process.argv[1]); console.log(JSON.stringify({ complete: v?.complete, version: v?.version, branch: v?.branch }))' "$state" 2>/dev/null)"
check ".pelmoran/state.json records a complete install" holds "$state" 'v !== null && v.complete === true'
check "no partial downloads are left" bash -c "! find '$game_dir' -name '*.part' -o -name '*.tmp' | grep -q ."

# 4. play: the page has synced the SDK runtime; the game's process runs with the runtime's library
# beside it, and the button turns into "Закрыть игру".
require "the page made the platform's SDK runtime 1.0.0 current" \
  wait_for 100 bash -c "[ \"\$(cat '$runtime/current' 2>/dev/null)\" = 1.0.0 ]"
check "the runtime holds the Linux library" test -s "$runtime/1.0.0/native/libpelmoran_sdk.so"
check "no game process before \"Играть\"" test -z "$(game_pids)"
require "\"Играть\" is clicked" click_button "Играть"
require "the demo game's process runs" wait_for 100 game_running
game_pid=$(game_pids | head -1)
echo "game process: $game_pid"
check "the game runs below the launcher's keeper, which holds its processes together" \
  bash -c "[ \"\$(ps -o comm= -p \$(ps -o ppid= -p $game_pid))\" = pelmoran-keeper ]"
check "the button turns into \"Закрыть игру\"" wait_for 100 shows_button "Закрыть игру"
check "the demo game's window is shown" wait_for 100 xdotool search --onlyvisible --pid "$game_pid"
check "the game runs with the hand-off in its environment" \
  bash -c "tr '\0' '\n' </proc/$game_pid/environ | grep -qx 'PELMORAN_GAME=$slug'"
check "the runtime's library is placed beside the demo" \
  cmp -s "$runtime/1.0.0/native/libpelmoran_sdk.so" "$game_dir/bin/libpelmoran_sdk.so"
check "the demo's own library (0.9.0) is kept as libpelmoran_sdk.so.game" \
  grep -aq 'PELMORAN-SDK-RUNTIME-VERSION-->:0.9.0' "$game_dir/bin/libpelmoran_sdk.so.game"
check "the demo shows the version that the placed library returns" wait_for 100 grep -qx 'sdk_library: 1.0.0' "$out"
import -window root "$shots/launcher-install-play.png"
echo "screenshot: $shots/launcher-install-play.png"

# 4b. the launcher is killed while the game runs, and started again: the game is still its own.
killed=$probe_pid
killed_gone() { ! not_ended "$killed"; }
kill -9 "$killed"
require "the killed launcher has ended" wait_for 100 killed_gone
check "the game runs on without the launcher" kill -0 "$game_pid"
# Again with no program for folders: step 6 needs the opener to fail, not to try a browser.
probe=$work/probe-without-handlers start_probe index.html probe-again
require "the restarted launcher signs in again from the keyring" \
  wait_for 150 page_true 'return !!document.querySelector(".shell .user-chip")'
call main "location.hash = \"#/games/$slug\"; return true;" >/dev/null
check "the restarted launcher shows the game as running" wait_for 100 shows_button "Закрыть игру"
check "still the one game process" test "$(game_pids)" = "$game_pid"

# 5. close the game: the process ends and the button is back to "Играть".
require "\"Закрыть игру\" is clicked" click_button "Закрыть игру"
check "the demo game's process is gone" wait_for 100 bash -c "! kill -0 $game_pid 2>/dev/null"
check "no other game process is left" test -z "$(game_pids)"
check "the button is back to \"Играть\"" wait_for 100 shows_button "Играть"

# 6. "Открыть папку" where no program shows folders: the opener's own failure reaches the page,
# which says so in a toast. Every error toast is noted as it appears: on a loaded machine a look
# may come only after the toast has gone.
call main 'window.seenErrors = []; const note = () => { for (const t of document.querySelectorAll(".toast.error")) { const seen = [t.querySelector(".toast-title")?.textContent ?? "", t.querySelector(".toast-body")?.textContent ?? ""]; if (!window.seenErrors.some((s) => s[0] === seen[0] && s[1] === seen[1])) window.seenErrors.push(seen); } }; new MutationObserver(note).observe(document.body, { subtree: true, childList: true, characterData: true }); note(); return true;' >/dev/null
require "\"Открыть папку\" is clicked" page_true \
  'const b = document.querySelector(".game-action-bar button[aria-label=\"Открыть папку\"]"); if (!b) return false; b.click(); return true;'
toast_says() {
  page_true "return window.seenErrors.some(([title, body]) => title === \"Не удалось открыть папку\" && body.includes(\"$1\"));"
}
check "the page shows «Не удалось открыть папку» with the opener's words" \
  wait_for 100 toast_says "xdg-open: no method available for opening '$game_dir'"
import -window root "$shots/launcher-open-folder-failed.png"
echo "screenshot: $shots/launcher-open-folder-failed.png"

# 7. uninstall from the game page: nothing of the game is left on the disk.
require "\"Удалить\" is clicked" page_true \
  'const b = document.querySelector(".game-action-bar button[aria-label=\"Удалить\"]"); if (!b || b.disabled) return false; b.click(); return true;'
require "the removal is confirmed" wait_for 50 page_true \
  'const b = [...document.querySelectorAll(".modal-foot button")].find((x) => x.textContent.trim() === "Удалить"); if (!b) return false; b.click(); return true;'
check "the game folder is gone" wait_for 100 test ! -e "$game_dir"
check "the launcher keeps running" kill -0 "$probe_pid"
check "no password or ticket in the launcher's output" \
  bash -c "! grep -qE 'alice-password|ticket=|[?&](sig|signature|token|expires)=' '$work/probe.err' '$work/probe-again.err' '$work/probe.out' '$out'"

echo "$passes passed, $failures failed"
if [ "$failures" -ne 0 ]; then
  echo "install-play: stderr of the launcher:"
  sed 's/^/  /' "$work/probe.err" | tail -40
  exit 1
fi
