#!/usr/bin/env bash
# The notification window's cards without a compositing manager, at every text scale from 1.0 to
# 2.0 in steps of 0.05 (GDK_DPI_SCALE): the window is cut down to the cards its page draws, and no
# pixel of a card's box on the screen is pure black (a pixel the window keeps and the page leaves
# clear). One start of the launcher's own start-up (pelmoran-shell-probe with index.html) per
# scale, under Xvfb and openbox, each with three long cards sent through `popup`.
# A part of the table may be asked for (--from 1.55 --to 2.0), or other scales named (1.33 1.66).
# Needs: Xvfb, openbox, xdotool, xwininfo (x11-utils), import (imagemagick), dbus, node, python3.
set -euo pipefail
cd "$(dirname "$0")/../.."
unset GDK_DPI_SCALE GDK_SCALE
source tests/e2e/x_session.sh
probe=$build/pelmoran-shell-probe
launcher_script notify-card-edges Xvfb openbox xdotool xwininfo import node python3 -- "$probe" -- "$0" "$@"

from=1.0
to=2.0
scales=()
while [ $# -gt 0 ]; do
  case $1 in
    --from) from=$2; shift ;;
    --to) to=$2; shift ;;
    *) scales+=("$1") ;;
  esac
  shift
done
if [ ${#scales[@]} -eq 0 ]; then
  mapfile -t scales < <(node -e 'for (let i = 0; i <= 20; i++) { const s = 1 + i * 0.05; if (s >= +process.argv[1] - 1e-9 && s <= +process.argv[2] + 1e-9) console.log(s.toFixed(2)); }' "$from" "$to")
fi

start_x_display || { echo "notify-card-edges: no X server"; exit 1; }
/usr/bin/python3 tests/e2e/backdrop.py '#3a6ea5' >"$work/backdrop.out" 2>&1 &
pids+=($!)
require "the desktop behind is drawn" wait_for 100 grep -q '^up' "$work/backdrop.out"
require "a quiet port for the platform address" hold_quiet_port
write_settings "$quiet_api"

page_true() { [ "$(call "$1" "$2" 2>/dev/null)" = true ]; }
cards=$(node -e '
  const long = (words) => (words + " ").repeat(20).slice(0, 120).trimEnd().padEnd(120, "о");
  console.log(JSON.stringify([
    { kind: "message", title: long("Очень длинное имя отправителя"), body: long("Это длинное сообщение, которое не помещается") },
    { kind: "game", title: long("Друг с длинным именем"), body: long("Игра с очень длинным названием") },
    { kind: "item", title: long("Предмет продан на торговой площадке"), body: long("Синий фонарь ушёл покупателю за хорошую цену") },
  ]));')
# The page listens once React has drawn it: a short card is sent again until one shows.
listening() {
  call main 'await window.__PELMORAN_IPC__.invoke("popup", { card: { kind: "online", title: "Проба", body: "теперь в сети" } }); return true;' >/dev/null ||
    return 1
  local _
  for _ in $(seq 25); do
    page_true notify 'return document.querySelectorAll("[data-card-id]").length > 0' && return 0
    sleep 0.2
  done
  return 1
}
# The three long cards shown, arrived and standing still.
cards_settled() {
  page_true notify "const last = $cards.at(-1).title; const shown = [...document.querySelectorAll(\"[data-card-id]\")]; return shown.length === 3 && shown.at(-1).textContent.includes(last) && document.getAnimations().every((a) => a.playState === \"finished\") && shown.every((el) => new DOMMatrix(getComputedStyle(el).transform).isIdentity && getComputedStyle(el).opacity === \"1\");"
}
no_black_in_cards() {  # no_black_in_cards <window id>: the last shares in $work/shares
  card_black_shares "$1" >"$work/shares" 2>/dev/null || return 1
  [[ $(cat "$work/shares") =~ ^(0\.0000 ?){3}$ ]]
}

for scale in "${scales[@]}"; do
  GDK_DPI_SCALE=$scale start_probe index.html "probe-$scale" --hold-cards
  if ! wait_for 150 page_true main 'return document.readyState === "complete" && !!window.__PELMORAN_IPC__' ||
    ! wait_for 150 page_true notify 'return document.readyState === "complete" && !!document.querySelector("#root")' ||
    ! wait_for 100 listening; then
    check "text scale $scale: the pages come up and the notification page shows a card" false
  else
    main=$(window_by_role main || true)
    [ -z "$main" ] || xdotool windowminimize "$main" >/dev/null 2>&1 || true
    call main "const ipc = window.__PELMORAN_IPC__; for (const card of $cards) await ipc.invoke(\"popup\", { card }); return true;" >/dev/null ||
      true
    notify=$(window_by_role notify || true)
    if [ -n "$notify" ] && wait_for 100 is_viewable "$notify" && wait_for 150 cards_settled; then
      # The page reports its cards once they stand still; the window takes their shape then.
      wait_for 25 no_black_in_cards "$notify" || true
      check "text scale $scale: no card has a black pixel in its box ($(cat "$work/shares" 2>/dev/null))" \
        no_black_in_cards "$notify"
    else
      check "text scale $scale: three cards on screen" false
    fi
  fi
  exec 3>&-
  { own_child "$probe_pid" && kill "$probe_pid"; } 2>/dev/null || true
  wait "$probe_pid" 2>/dev/null || true
done

echo "$passes passed, $failures failed"
[ "$failures" -eq 0 ]
