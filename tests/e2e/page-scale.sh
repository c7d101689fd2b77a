#!/usr/bin/env bash
# The page on a HiDPI screen: the launcher's own start-up with the real pages (pelmoran-shell-probe
# with index.html) on a 3840x2160 Xvfb with openbox, once with GDK_SCALE=2 and once with the common
# pair GDK_SCALE=2 GDK_DPI_SCALE=0.5. The sign-in screen must be laid out the same both times, as
# at scale 1: the page is as wide as the window's logical width, and its form and headline stand in
# the same place at the same size. Pointed at a port nothing listens on.
# Leaves build/screenshots/page-scale-2.png and page-scale-2-dpi-0.5.png (the main window).
# Needs: Xvfb, openbox, xdotool, xwininfo (x11-utils), import (imagemagick), dbus, node.
set -euo pipefail
cd "$(dirname "$0")/../.."
source tests/e2e/x_session.sh
source tests/e2e/wayland_session.sh
probe=$build/pelmoran-shell-probe
launcher_script page-scale Xvfb openbox xdotool xwininfo import node -- "$probe" -- "$0" "$@"
point_at_closed_port
unset GDK_BACKEND GDK_SCALE GDK_DPI_SCALE

give_up() {
  echo "page-scale: $1; probe stderr:"
  sed 's/^/  /' "$work/"*.err 2>/dev/null | tail -30
  exit 1
}
holds() {  # holds <json> <JavaScript expression over v>
  node -e 'const v = JSON.parse(process.argv[1]); process.exit(eval(process.argv[2]) ? 0 : 1)' "$1" "$2"
}
page_true() { [ "$(call "$1" "$2" 2>/dev/null)" = true ]; }

Xvfb -displayfd 3 -screen 0 3840x2160x24 -nolisten tcp -noreset 3>"$work/display" >/dev/null 2>&1 &
pids+=($!)
wait_for 100 grep -q '^[0-9]' "$work/display" || give_up "no X server"
export DISPLAY=":$(cat "$work/display")"
openbox >/dev/null 2>&1 &
pids+=($!)

# Where the sign-in screen's parts stand, in CSS pixels, once its fonts have loaded and two looks
# 0.3 s apart agree.
layout='await document.fonts.ready; const box = (s) => { const r = document.querySelector(s)?.getBoundingClientRect(); return r ? [r.left, r.top, r.width, r.height].map(Math.round) : null; }; const look = () => JSON.stringify({ width: innerWidth, height: innerHeight, form: box(".login-card"), headline: box(".login-headline") }); let before = ""; for (;;) { const now = look(); if (now === before) return JSON.parse(now); before = now; await new Promise((r) => setTimeout(r, 300)); }'

# Runs the probe with <env...>, leaves its layout in `measured` and a screenshot in <name>.
measure() {  # measure <name> [NAME=value...]
  local name=$1
  shift
  export "$@"
  start_probe index.html "$name"
  wait_for 150 page_true main 'return !!document.querySelector(".login-card")' || give_up "no sign-in screen with $*"
  measured=$(call main "$layout")
  echo "$*: $measured"
  local main
  main=$(window_by_role main)
  sleep 1  # the frame after the last layout reaches the screen
  import -window "$main" "$shots/$name.png"
  echo "screenshot: $shots/$name.png"
  exec 3>&-
  kill "$probe_pid"
  wait "$probe_pid" 2>/dev/null || true
  unset "${@%%=*}"
}

measure page-scale-2 GDK_SCALE=2
plain=$measured
measure page-scale-2-dpi-0.5 GDK_SCALE=2 GDK_DPI_SCALE=0.5
halved=$measured

check "at GDK_SCALE=2 the page is as wide as the window (1320 CSS pixels)" holds "$plain" 'v.width === 1320'
check "GDK_DPI_SCALE=0.5 leaves the page as wide" holds "$halved" 'v.width === 1320'
check "and the sign-in form and headline where they were, at their size" \
  node -e 'const [a, b] = process.argv.slice(1).map(JSON.parse); const same = (x, y) => require("node:util").isDeepStrictEqual(x, y); process.exit(a.form && a.headline && same(a, b) ? 0 : 1)' "$plain" "$halved"

echo "$passes passed, $failures failed"
[ "$failures" -eq 0 ] || give_up "$failures checks failed"
