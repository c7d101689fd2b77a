#!/usr/bin/env bash
# The launcher in a Wayland session: weston nested in Xvfb, another program holding the focus, and
# three pop-up cards in a row (each shown anew after the last was hidden). Two sessions:
#
#   xwayland      WAYLAND_DISPLAY and DISPLAY (weston's Xwayland) set, as in a GNOME session: the
#                 main window is a Wayland window, the notification window an X one on Xwayland.
#                 The focused program runs through Xwayland, as most games do (weston passes a
#                 click through an Xwayland window's empty input shape only to X clients beneath,
#                 never to a Wayland one). After each card the
#                 focused program still gets what is typed, the card sits at the bottom right of
#                 the work area (in the X server and in what weston shows), and a click on the
#                 card's empty part reaches the program beneath. Then a second start with an
#                 activation token hands over (weston 10 has no activation protocol to see the
#                 raise by), and Xwayland is killed: the launcher goes on, and the card asked
#                 for right after brings the notification window back on the Xwayland weston
#                 starts anew, and shows in it.
#   wayland-only  only WAYLAND_DISPLAY: the focused program is a Wayland client and keeps the
#                 keyboard through all three cards; no X-only tray icon is attempted.
#   frozen-x      as wayland-only, but DISPLAY names an X server that takes connections and never
#                 answers (a stopped Xvfb): the main window comes up regardless, and the
#                 notification window's display is given up at its bound.
#
# The launcher is its own start-up with the real pages (pelmoran-shell-probe), pointed at a port
# nothing listens on. Leaves build/screenshots/wayland-<session>.png.
# Needs: Xvfb, weston (x11 backend), Xwayland, xdotool, xwininfo/xprop (x11-utils), import
# (imagemagick), dbus, node, python3-gi.
set -euo pipefail
cd "$(dirname "$0")/../.."
mode=${1:-}
case "$mode" in
  xwayland) needs=(Xvfb weston Xwayland weston-debug xdotool xwininfo xprop import node) ;;
  wayland-only | frozen-x) needs=(Xvfb weston weston-debug xdotool import node) ;;
  *) echo "usage: $0 xwayland|wayland-only|frozen-x"; exit 2 ;;
esac

source tests/e2e/x_session.sh
source tests/e2e/wayland_session.sh
probe=$build/pelmoran-shell-probe
launcher=$build/pelmoran-launcher
launcher_script "wayland-$mode" "${needs[@]}" -- "$probe" "$launcher" -- "$0" "$@"
point_at_closed_port
unset GDK_BACKEND

give_up() {
  echo "wayland-session: $1; the focused program said:"
  sed "s/^/  /" "$work/holder.err" 2>/dev/null | tail -10
  echo "probe stderr:"
  sed 's/^/  /' "$work/probe.err" 2>/dev/null | tail -30
  exit 1
}
holds() {  # holds <json> <JavaScript expression over v>
  node -e 'const v = JSON.parse(process.argv[1]); process.exit(eval(process.argv[2]) ? 0 : 1)' "$1" "$2"
}
page_true() { [ "$(call "$1" "$2" 2>/dev/null)" = true ]; }
not_on_x() { ! window_by_role "$1"; }
second_start() {  # the shipped launcher hands its command line over; only a hang reaches the limit
  local rc=0
  timeout 60 "$launcher" "$@" 2>>"$work/second.err" || rc=$?
  [ "$rc" = 0 ]
}
second_start_with_id() {  # second_start_with_id <activation token>
  local rc=0
  XDG_ACTIVATION_TOKEN=$1 DESKTOP_STARTUP_ID=$1 timeout 60 "$launcher" 2>>"$work/second.err" || rc=$?
  [ "$rc" = 0 ]
}

start_x_display no-wm || give_up "no X server"
if [ "$mode" = xwayland ]; then
  start_weston xwayland || give_up "weston with Xwayland did not come up"
  weston_pid=${pids[-1]}
  export DISPLAY=$xwayland
else
  start_weston || give_up "weston did not come up"
  unset DISPLAY
fi
if [ "$mode" = frozen-x ]; then
  Xvfb -displayfd 4 -screen 0 1280x720x24 -nolisten tcp -noreset 4>"$work/frozen" >/dev/null 2>&1 &
  frozen=$!
  pids+=($frozen)
  wait_for 100 grep -q '^[0-9]' "$work/frozen" || give_up "no X server to stop"
  kill -STOP "$frozen"
  cleanup_more() { kill -CONT "$frozen"; }
  export DISPLAY=":$(cat "$work/frozen")"
fi
echo "session: WAYLAND_DISPLAY=$WAYLAND_DISPLAY DISPLAY=${DISPLAY:-unset} (weston in $outer)"

start_probe shell_probe.html probe --hold-cards
wait_for 150 page_true main 'return !!(window.shellProbe && window.shellProbe.bridge)' || give_up "the main page did not come up"
main=

if [ "$mode" = xwayland ]; then
  check "weston shows the main window as a Wayland window of the launcher" wait_for 50 compositor_shows_client "$probe_pid"
  check "the notification window comes to the session's X server" wait_for 150 window_by_role notify
  notify=$(window_by_role notify || true)
  check "and the main window is not there" not_on_x main
  wait_for 150 page_true notify 'return document.readyState === "complete" && !!document.querySelector("#root")' ||
    give_up "the notification page did not come up"
  hold_notify_cards
  # The page subscribes once React has drawn it: a card is sent until one shows; then the window
  # is hidden again, before the focused program starts.
  shows_a_card() { page_true notify 'return document.querySelectorAll("[data-card-id]").length > 0'; }
  listening() {
    call main 'await window.shellProbe.invoke("popup", { card: { kind: "online", title: "Проба", body: "теперь в сети" } }); return true;' >/dev/null ||
      return 1
    local _
    for _ in $(seq 25); do shows_a_card && return 0; sleep 0.2; done
    return 1
  }
  wait_for 150 listening || give_up "the notification page shows no card"
  call notify 'await window.__PELMORAN_IPC__.invoke("popup_idle"); return true;' >/dev/null
  [ -z "$notify" ] || wait_for 50 is_hidden "$notify" || give_up "popup_idle did not hide the notification window"
  read -r screen_w screen_h < <(xwininfo -root | awk '/^ *Width:/ {w = $NF} /^ *Height:/ {h = $NF} END {print w, h}')
  expected_x=$((screen_w - 392))
  expected_y=$((screen_h - 342))
  start_focus_holder GDK_BACKEND=x11 || give_up "the focused program did not come up"
elif [ "$mode" = wayland-only ]; then
  check "there is no notification window, and start-up says why" \
    grep -q '^notification window: no X display' "$work/probe.err"
else
  check "the notification window's silent X server is left at its bound, and the launcher says so" \
    wait_for 150 grep -q "the X server $DISPLAY did not answer in time: no notification window" "$work/probe.err"
fi
[ "$mode" = xwayland ] || start_focus_holder GDK_BACKEND=wayland || give_up "the focused program did not come up"
check "the focused program runs ($(sed -n 's/^up //p' "$work/holder.log"))" wait_for 50 holder_focused
if [ "$mode" = xwayland ]; then
  # Every later point is reached by steps from here: weston's pointer and the outer one must agree.
  align_session_pointer
  before=$(holder_lines)
  DISPLAY=$outer xdotool mousemove $((screen_w / 2)) $((screen_h / 2))
  check "weston's pointer is where the outer one is: the focused program sees it at $((screen_w / 2)),$((screen_h / 2))" \
    wait_for 50 holder_heard_since "$before" "motion $((screen_w / 2)) $((screen_h / 2))"
fi

keys=(q w e)
for n in 1 2 3; do
  key=${keys[n - 1]}
  answer=$(call main "return await window.shellProbe.invoke(\"popup\", { card: { kind: \"message\", title: \"Друг $n\", body: \"Сообщение $n\" } })")
  if [ "$mode" = xwayland ]; then
    check "card $n: popup answers null" holds "$answer" 'v.ok === null'
    check "card $n: the notification window is shown" wait_for 50 is_viewable "$notify"
    [ -n "$notify" ] || sleep 2  # where it is a Wayland window, the compositor's map comes first
    read -r nx ny nw nh < <(xwininfo -id "$notify" | awk '/Absolute upper-left X/ {x = $NF} /Absolute upper-left Y/ {y = $NF}
      /^ *Width:/ {w = $NF} /^ *Height:/ {h = $NF} END {print x, y, w, h}') || true
    check "card $n: it sits at the bottom right of the work area: expected $expected_x,$expected_y 380x330, got $nx,$ny ${nw}x$nh" \
      test "$nx,$ny,${nw}x$nh" = "$expected_x,$expected_y,380x330"
  else
    check "card $n: popup says there is no notification window" holds "$answer" 'v.err === "no notification window"'
  fi
  type_into_session "$key"
  check "card $n: the focused program keeps the keyboard (it got \"$key\")" wait_for 50 holder_heard "key $key"
  check "card $n: and the focus" holder_focused
  [ "$mode" = xwayland ] && [ -n "$notify" ] || continue

  # A point of the newest card where it has neither text nor picture, in the session's pixels.
  spot=$(call notify 'const cards = [...document.querySelectorAll("[data-card-id]")]; const r = cards.at(-1).getBoundingClientRect(); return [Math.round(r.right - 24), Math.round(r.top + r.height / 2)];')
  read -r cx cy < <(node -e 'const [x, y] = JSON.parse(process.argv[1]); console.log(x, y)' "$spot")
  point_session_at $((nx + cx)) $((ny + cy))
  check "card $n: weston shows the window there" wait_for 50 compositor_shows "$expected_x" "$expected_y" 380 330
  check "card $n: the pointer on its empty part moves over the program beneath" \
    wait_for 50 pointer_reaches_holder $((nx + cx)) $((ny + cy))
  [ "$n" != 3 ] || import -window root -display "$outer" "$shots/wayland-$mode.png"
  before=$(holder_lines)
  click_session
  check "card $n: a click on its empty part at ($((nx + cx)),$((ny + cy))) reaches the program beneath" \
    wait_for 50 holder_heard_since "$before" "press $((nx + cx)) $((ny + cy))"
  check "card $n: the card is still there" page_true notify 'return document.querySelectorAll("[data-card-id]").length > 0'
  call notify 'await window.__PELMORAN_IPC__.invoke("popup_idle"); return true;' >/dev/null
  check "card $n: popup_idle hides the window again" wait_for 50 is_hidden "$notify"
done
[ "$mode" = xwayland ] || import -window root -display "$outer" "$shots/wayland-$mode.png"
echo "screenshot: $shots/wayland-$mode.png"
check "no X-only tray icon was attempted (no Gtk-CRITICAL)" bash -c "! grep -q 'Gtk-CRITICAL' '$work/probe.err'"

# A second start while the focused program holds the focus, with an activation token as a
# desktop's launcher gives it. The running copy hands the token to the toolkit, which asks a
# compositor that has the activation protocol to raise the window; weston 10 has none.
if [ "$mode" = xwayland ]; then
  token="pelmoran-e2e-$$_TIME2000000000"
  check "second start with an activation token exits with 0" second_start_with_id "$token"
  check "the main page still answers" page_true main 'return true'
  check "no activation token in any output" bash -c "! grep -qF '$token' '$work/probe.err' '$work/second.err'"

  # Xwayland ends (a crash, or the compositor ends it): the cards go, the launcher goes on.
  xwayland_pid=$(pgrep -x -P "$weston_pid" Xwayland || true)
  check "Xwayland runs under weston" test -n "$xwayland_pid"
  [ -z "$xwayland_pid" ] || kill -KILL "$xwayland_pid"
  check "the launcher says its cards' X server went away" \
    wait_for 50 grep -q "the X server $DISPLAY of the notification window went away" "$work/probe.err"
  check "and goes on: the main page answers" page_true main 'return true'
  answer=$(call main 'return await window.shellProbe.invoke("popup", { card: { kind: "message", title: "Друг 4", body: "Сообщение 4" } })')
  check "a card right after is taken for the window that comes (answered null)" holds "$answer" 'v.ok === null'
  check "the launcher still runs" kill -0 "$probe_pid"
  # That card asked for the X server again: weston starts a new Xwayland for it.
  check "the notification window comes back on the new Xwayland" wait_for 150 window_by_role notify
  notify=$(window_by_role notify || true)
  shows_card_4() { page_true notify 'return [...document.querySelectorAll("[data-card-id]")].some((card) => card.textContent.includes("Друг 4"));'; }
  check "and that card shows in it, not sent again" wait_for 150 shows_card_4
  check "in the shown window" wait_for 50 is_viewable "$notify"
else
  check "second start hands over and exits with 0" second_start
fi

echo "$passes passed, $failures failed"
[ "$failures" -eq 0 ] || give_up "$failures checks failed"
