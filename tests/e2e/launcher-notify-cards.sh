#!/usr/bin/env bash
# Three long cards in the real notification window: the launcher's own start-up with the real
# pages (pelmoran-shell-probe with index.html) under Xvfb and openbox; the main page sends three
# cards of 120-character titles and texts through the `popup` command, and each card must lie
# whole inside the 380x330 window as WebKit lays it out. openbox composites nothing: the screen
# behind must show around the cards, never black. Then a compositing manager (xcompmgr) starts and
# stops again: each time the window is made anew, and the three cards are on screen in it without
# being sent again; under the compositor the whole window is drawn with its shadows.
# Leaves build/screenshots/launcher-notify-cards.png, launcher-notify-one-card.png,
# launcher-notify-cards-composited.png and launcher-notify-cards-after-compositor.png (the
# window's part of the screen).
# Needs: Xvfb, openbox, xcompmgr, xdotool, xwininfo (x11-utils), import (imagemagick), dbus, node,
# python3-gi.
# With a text scale, GDK_DPI_SCALE (e.g. 1.5) or the desktop's font resolution (e.g. 144dpi, served
# by xsettingsd as a desktop does), the window and its page grow by it, the page keeps its 330 CSS
# pixels, and the screenshots' names end in it.
set -euo pipefail
cd "$(dirname "$0")/../.."
text_scale=${1:-}
dpi=
if [[ $text_scale =~ ^([0-9]+)dpi$ ]]; then
  dpi=${BASH_REMATCH[1]}
  text_scale=$(node -e 'console.log(process.argv[1] / 96)' "$dpi")
  command -v xsettingsd >/dev/null || { echo "notify-cards: xsettingsd is missing"; exit 1; }
fi
unset GDK_DPI_SCALE GDK_SCALE
[ -z "$text_scale" ] || [ -n "$dpi" ] || export GDK_DPI_SCALE=$text_scale
suffix=${1:+-$1}

source tests/e2e/x_session.sh
probe=$build/pelmoran-shell-probe
# A session bus of our own for GTK.
launcher_script notify-cards Xvfb openbox xcompmgr xdotool xwininfo import node python3 -- "$probe" -- "$0" "$@"

page_true() { [ "$(call "$1" "$2" 2>/dev/null)" = true ]; }
holds() {  # holds <json> <JavaScript expression over v>
  node -e 'const v = JSON.parse(process.argv[1]); process.exit(eval(process.argv[2]) ? 0 : 1)' "$1" "$2"
}
give_up() {
  echo "notify-cards: $1; probe stderr:"
  sed 's/^/  /' "$work/probe.err" 2>/dev/null | tail -30
  exit 1
}

start_x_display || give_up "no X server"
# The desktop behind, in a colour of its own: what must show around the cards.
backdrop='#3a6ea5'
/usr/bin/python3 tests/e2e/backdrop.py "$backdrop" >"$work/backdrop.out" 2>&1 &
pids+=($!)
wait_for 100 grep -q '^up' "$work/backdrop.out" || give_up "no backdrop"
if [ -n "$dpi" ]; then
  printf 'Xft/DPI %d\n' $((dpi * 1024)) >"$work/xsettingsd.conf"
  # The launcher follows the resolution whenever the settings come.
  xsettingsd -c "$work/xsettingsd.conf" >/dev/null 2>&1 &
  pids+=($!)
fi
hold_quiet_port || give_up "no quiet port for the platform address"
write_settings "$quiet_api"
start_probe index.html probe --hold-cards
wait_for 150 page_true main 'return document.readyState === "complete" && !!window.__PELMORAN_IPC__' ||
  give_up "the main page did not come up"
wait_for 150 page_true notify 'return document.readyState === "complete" && !!document.querySelector("#root")' ||
  give_up "the notification page did not come up"
notify=$(window_by_role notify || true)
check "the notification window exists" test -n "$notify"
# The main window out of the way (at a large text it covers the screen): the backdrop lies beneath.
main=$(window_by_role main || true)
[ -z "$main" ] || xdotool windowminimize "$main" >/dev/null 2>&1 || true
[ -z "$main" ] || wait_for 50 is_hidden "$main" || give_up "the main window does not go out of the way"

# 120 characters of words, as a long name, message or game title reads.
cards=$(node -e '
  const long = (words) => (words + " ").repeat(20).slice(0, 120).trimEnd().padEnd(120, "о");
  console.log(JSON.stringify([
    { kind: "message", title: long("Очень длинное имя отправителя"), body: long("Это длинное сообщение, которое не помещается") },
    { kind: "game", title: long("Друг с длинным именем"), body: long("Игра с очень длинным названием") },
    { kind: "item", title: long("Предмет продан на торговой площадке"), body: long("Синий фонарь ушёл покупателю за хорошую цену") },
  ]));')

# The notification page measures its cards once the last long card has arrived, its 0.3 s arrival
# has run, the cards stand untransformed (WebKit keeps an arrival's last frame in the style for a
# moment after it finished) and two looks 0.2 s apart agree, however slowly this script reads it;
# the cards stay for the screenshot (--hold-cards).
# Once the last of the three has come and every card has stopped moving, window.measured holds
# the page's height and each card's top and bottom.
measure_cards() {
  call notify "window.measured = null; const last = $cards.at(-1).title; window.__PELMORAN_IPC__.listen(\"popup\", (card) => { if (card?.title !== last) return; const look = () => JSON.stringify({ height: innerHeight, cards: [...document.querySelectorAll(\"[data-card-id]\")].map((el) => { const r = el.getBoundingClientRect(); return [Math.round(r.top), Math.round(r.bottom)]; }) }); let before = null; const measure = () => { const settled = document.getAnimations().every((a) => a.playState === \"finished\") && [...document.querySelectorAll(\"[data-card-id]\")].every((el) => new DOMMatrix(getComputedStyle(el).transform).isIdentity); const now = settled ? look() : null; if (now !== null && now === before) window.measured = JSON.parse(now); else { before = now; setTimeout(measure, 200); } }; setTimeout(measure, 300); }); return true;" >/dev/null
}
measure_cards
# The page subscribes once React has drawn it: a short card shows when it listens, so one is sent
# again until one shows. With the three long ones the short ones are the oldest and go at once.
shows_a_card() { page_true notify 'return document.querySelectorAll("[data-card-id]").length > 0'; }
listening() {
  call main 'await window.__PELMORAN_IPC__.invoke("popup", { card: { kind: "online", title: "Проба", body: "теперь в сети" } }); return true;' >/dev/null ||
    return 1
  local _
  for _ in $(seq 25); do shows_a_card && return 0; sleep 0.2; done
  return 1
}
wait_for 150 listening || give_up "the notification page shows no card"

# The shares of the window's pixels on the screen that are pure black and that are the backdrop.
pixel_shares() {  # pixel_shares <window id>: prints "<black> <backdrop>"
  local x y w h
  read -r x y w h < <(window_rect "$1")
  import -window root -crop "${w}x${h}+${x}+${y}" +repage -depth 8 ppm:- | python3 -c '
import sys
data = sys.stdin.buffer.read()
fields, at = [], 0
while len(fields) < 4:  # P6 width height maxval, then one whitespace byte
    while data[at:at + 1].isspace(): at += 1
    end = at
    while not data[end:end + 1].isspace(): end += 1
    fields.append(data[at:end]); at = end
pixels = memoryview(data)[at + 1:]
back = bytes.fromhex(sys.argv[1].lstrip("#"))
n = len(pixels) // 3
black = sum(1 for i in range(0, n * 3, 3) if pixels[i:i + 3] == b"\0\0\0")
behind = sum(1 for i in range(0, n * 3, 3) if pixels[i:i + 3] == back)
print("%.3f %.3f" % (black / n, behind / n))' "$backdrop"
}
# At most 1 % black and at least <share> of the backdrop.
drawn_as_cards() {  # drawn_as_cards <window id> <least backdrop share>
  local black behind
  read -r black behind < <(pixel_shares "$1")
  echo "black $black, backdrop $behind" >"$work/shares"
  node -e 'process.exit(+process.argv[1] <= 0.01 && +process.argv[2] >= +process.argv[3] ? 0 : 1)' "$black" "$behind" "$2"
}
shot() {  # shot <window id> <file>
  local x y w h
  read -r x y w h < <(window_rect "$1")
  import -window root -crop "${w}x${h}+${x}+${y}" +repage "$2"
  echo "screenshot: $2"
}
# The short cards alone: most of the window is what lies beneath.
check "without a compositor the short card is drawn, the screen behind around it, nothing black" \
  wait_for 50 drawn_as_cards "$notify" 0.5
echo "one card: $(cat "$work/shares")"
shot "$notify" "$shots/launcher-notify-one-card$suffix.png"
answer=$(call main "const ipc = window.__PELMORAN_IPC__; const out = []; for (const card of $cards) out.push(await ipc.invoke(\"popup\", { card })); return out;")
check "each popup is answered with null" holds "$answer" 'JSON.stringify(v) === "[null,null,null]"'
check "the notification window is shown" wait_for 50 is_viewable "$notify"
read -r _ _ nw nh < <(window_rect "$notify")
want=$(node -e 'const s = +(process.argv[1] || 1); console.log(Math.round(380 * s) + "x" + Math.round(330 * s))' "$text_scale")
check "the window is ${want} at this text scale (got ${nw}x${nh})" test "${nw}x${nh}" = "$want"
wait_for 100 page_true notify 'return window.measured !== null' || true
rects=$(call notify 'return window.measured')
echo "cards (top, bottom) in the window: $rects"
check "three cards are drawn" holds "$rects" 'v !== null && v.cards.length === 3'
check "the page fills the 330 px window" holds "$rects" 'v !== null && v.height === 330'
check "every card lies whole inside the window" holds "$rects" 'v !== null && v.cards.length === 3 && v.cards.every(([top, bottom]) => top >= 0 && bottom <= v.height)'

check "three cards, nothing black around them" wait_for 50 drawn_as_cards "$notify" 0.02
echo "three cards: $(cat "$work/shares")"
# The window shows the page's frame a moment after the page has drawn it.
sleep 1
shot "$notify" "$shots/launcher-notify-cards$suffix.png"
shares=$(card_black_shares "$notify" || echo "none")
echo "black on each card: $shares"
check "no card has a black pixel in its box ($shares)" bash -c "[[ '$shares' =~ ^(0\.0000 ?)+$ ]]"

# A compositing manager comes: it blends the whole window, shadows and all, over the screen. The
# page rendered for a screen without one is made anew for it, and the cards it showed come back.
cards_on_screen() {  # cards_on_screen <window id>: the three long cards, arrived, in a shown window
  is_viewable "$1" &&
    page_true notify "const last = $cards.at(-1).title; const shown = [...document.querySelectorAll(\"[data-card-id]\")]; return shown.length === 3 && shown.at(-1).textContent.includes(last) && document.getAnimations().every((a) => a.playState === \"finished\");"
}
made_anew() { local id; id=$(window_by_role notify) && [ "$id" != "$1" ]; }
xcompmgr >/dev/null 2>&1 &
compositor=$!
pids+=("$compositor")
check "under a compositor the notification window is made anew" wait_for 50 made_anew "$notify"
notify=$(window_by_role notify || true)
check "the three cards are on screen in it, not sent again" wait_for 150 cards_on_screen "$notify"
whole_window() { xwininfo -id "$1" -shape | grep -q "Bounding shape extents:.*${want}" || ! xwininfo -id "$1" -shape | grep -q 'Bounding shape extents'; }
check "under a compositor the window is drawn whole" wait_for 50 whole_window "$notify"
check "and nothing black in it" wait_for 50 drawn_as_cards "$notify" 0
echo "composited: $(cat "$work/shares")"
sleep 1
shot "$notify" "$shots/launcher-notify-cards-composited$suffix.png"

# It stops: the window is made anew again, for a screen without one, and the cards are there.
kill "$compositor"
wait "$compositor" 2>/dev/null || true
check "without the compositor the notification window is made anew again" wait_for 50 made_anew "$notify"
notify=$(window_by_role notify || true)
check "the three cards are on screen in it again" wait_for 150 cards_on_screen "$notify"
check "three cards again, nothing black around them" wait_for 50 drawn_as_cards "$notify" 0.02
echo "after the compositor: $(cat "$work/shares")"
sleep 1
shot "$notify" "$shots/launcher-notify-cards-after-compositor$suffix.png"

echo "$passes passed, $failures failed"
[ "$failures" -eq 0 ] || give_up "$failures checks failed"
