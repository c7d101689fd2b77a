#!/usr/bin/env bash
# What an idle screen costs: the launcher's CPU and its web process's, each over 10 s, on the
# sign-in screen and on home, with the effects setting on and off. The real launcher of the plain
# build against the local platform, on an Xvfb screen with a window manager and no compositing
# manager (WebKit renders in software there). Each setting runs in a session bus and home of its
# own; the way to home is the real window's: the log-in typed with xdotool, a click into the
# password field, the password, Enter.
# Target: launcher + web process <= 3 % of one core on each screen.
# Then, with effects on, the same typing at full speed (no pause between the log-in, the click and
# the password) in a fresh launcher each time: a sign-in that goes through proves that no letter
# landed in the other field.
#
#   bench/idle_cpu.sh [build folder] [seconds per figure, default 10] [typing tries, default 6]
set -euo pipefail
BENCH_DIR=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
ROOT=$(cd "$BENCH_DIR/.." && pwd)
if [ "${1:-}" = --one ]; then
  EFFECTS=$2 BUILD_DIR=$3 SECONDS_PER_FIGURE=$4 TYPING_ONLY=${5:-}
else
  BUILD_DIR=$(cd "${1:-$ROOT/build}" && pwd)
  SECONDS_PER_FIGURE=${2:-10}
  TRIES=${3:-6}
fi
LAUNCHER=$BUILD_DIR/pelmoran-launcher
[ -x "$LAUNCHER" ] || { echo "build it first: cmake --build $BUILD_DIR --target pelmoran-launcher" >&2; exit 2; }
for tool in Xvfb openbox xdotool xwininfo gnome-keyring-daemon dbus-run-session node import; do
  command -v "$tool" >/dev/null || { echo "$tool is missing (scripts/setup.sh installs it)" >&2; exit 2; }
done
[ -d "$ROOT/devplatform/node_modules" ] || { echo "devplatform/node_modules missing (scripts/setup.sh)" >&2; exit 2; }

# One setting, inside its own session bus: prints "<screen> <effects> <launcher %> <web %>".
if [ "${1:-}" = --one ]; then
  WORK=$(mktemp -d /tmp/pelmoran-bench-idle.XXXXXX)
  pids=()
  cleanup() {
    for ((i = ${#pids[@]} - 1; i >= 0; i--)); do kill "${pids[i]}" 2>/dev/null || true; done
    wait 2>/dev/null || true
    rm -rf "$WORK"
  }
  trap cleanup EXIT
  export HOME=$WORK/home XDG_CONFIG_HOME=$WORK/home/.config XDG_DATA_HOME=$WORK/home/.local/share
  export XDG_CACHE_HOME=$WORK/home/.cache XDG_RUNTIME_DIR=$WORK/run
  mkdir -p "$XDG_CONFIG_HOME/com.pelmoran.launcher" "$XDG_DATA_HOME" "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
  export LIBGL_ALWAYS_SOFTWARE=1 NO_AT_BRIDGE=1
  unset http_proxy https_proxy HTTP_PROXY HTTPS_PROXY all_proxy ALL_PROXY
  dbus-update-activation-environment HOME XDG_CONFIG_HOME XDG_DATA_HOME XDG_CACHE_HOME XDG_RUNTIME_DIR
  wait_until() {  # wait_until <seconds> <command...>
    local end=$((SECONDS + $1))
    shift
    until "$@" >/dev/null 2>&1; do
      [ "$SECONDS" -lt "$end" ] || return 1
      sleep 0.2
    done
  }

  # A free display, chosen by the server itself.
  exec 5>"$WORK/display"
  Xvfb -displayfd 5 -screen 0 1920x1080x24 -nolisten tcp >/dev/null 2>&1 &
  pids+=($!)
  wait_until 20 test -s "$WORK/display" || { echo "no X server" >&2; exit 1; }
  export DISPLAY=":$(head -1 "$WORK/display")"
  openbox >/dev/null 2>&1 &
  pids+=($!)
  printf 'pelmoran-bench' | gnome-keyring-daemon --foreground --unlock --components=secrets >/dev/null 2>&1 &
  pids+=($!)

  node "$ROOT/devplatform/server.mjs" --port 0 --host 127.0.0.1 >"$WORK/platform.out" 2>&1 &
  pids+=($!)
  wait_until 60 grep -q 'local platform on http://127.0.0.1:' "$WORK/platform.out" || { echo "no local platform" >&2; exit 1; }
  api=$(grep -o 'local platform on http://127\.0\.0\.1:[0-9]*' "$WORK/platform.out" | head -1 | sed 's/.* on //')
  printf '{"api_url": "%s", "effects": %s}' "$api" "$EFFECTS" >"$XDG_CONFIG_HOME/com.pelmoran.launcher/settings.json"

  "$LAUNCHER" >"$WORK/launcher.out" 2>&1 &
  launcher=$!
  pids+=($launcher)
  main_window() {
    local id
    for id in $(xdotool search --name '^Pelmoran$' 2>/dev/null); do
      if xprop -id "$id" WM_WINDOW_ROLE 2>/dev/null | grep '"main"' >/dev/null; then echo "$id"; return 0; fi
    done
    return 1
  }
  wait_until 120 main_window || { echo "no main window" >&2; cat "$WORK/launcher.out" >&2; exit 1; }

  descendants() {
    echo "$1"
    local child
    for child in $(pgrep -P "$1"); do descendants "$child"; done
  }
  ticks() {  # user + system clock ticks of one process
    awk '{ print $14 + $15 }' "/proc/$1/stat" 2>/dev/null || echo 0
  }
  web_processes() { for p in $(descendants "$launcher"); do
    case "$(cat "/proc/$p/comm" 2>/dev/null)" in WebKitWebProces*) echo "$p" ;; esac; done; return 0; }
  # CPU of the launcher and of its web process(es) over the measured seconds, in % of one core.
  measure() {
    local hz l0 l1 w0=0 w1=0 p webs
    hz=$(getconf CLK_TCK)
    webs=$(web_processes)
    l0=$(ticks "$launcher")
    for p in $webs; do w0=$((w0 + $(ticks "$p"))); done
    sleep "$SECONDS_PER_FIGURE"
    l1=$(ticks "$launcher")
    for p in $webs; do w1=$((w1 + $(ticks "$p"))); done
    echo "$(echo "scale=1; 100 * ($l1 - $l0) / $hz / $SECONDS_PER_FIGURE" | bc -l) $(echo "scale=1; 100 * ($w1 - $w0) / $hz / $SECONDS_PER_FIGURE" | bc -l)"
  }

  # The page has drawn the sign-in screen and its entrance is over.
  sleep 8
  win=$(main_window)
  field() { xdotool mousemove --window "$win" "$1" "$2" click 1; }
  if [ -n "$TYPING_ONLY" ]; then
    field 996 434
    xdotool type --delay 0 alice
    field 996 512
    xdotool type --delay 0 alice-password
    xdotool key Return
    wait_until 60 grep -q 'POST /v1/auth/login [0-9]' "$WORK/platform.out"
    if grep -q 'POST /v1/auth/login 200' "$WORK/platform.out"; then echo "result: typed right"; else echo "result: typed wrong"; fi
    exit 0
  fi
  import -window root "$WORK/signin.png" 2>/dev/null && cp "$WORK/signin.png" "$BUILD_DIR/screenshots/idle-signin-effects-$EFFECTS.png" 2>/dev/null || true
  echo "result: signin $EFFECTS $(measure)"

  # To home through the real window: the form's fields where the 1320x820 window puts them.
  # Unhurried, with time for each step to land: this is the way to home, not the typing check.
  field 996 434
  sleep 1
  xdotool type --delay 50 alice
  sleep 2
  field 996 512
  sleep 1
  xdotool type --delay 50 alice-password
  sleep 2
  xdotool key Return
  wait_until 60 grep -q 'POST /v1/auth/login 200' "$WORK/platform.out" || { echo "the sign-in did not go through" >&2; exit 1; }
  sleep 8
  import -window root "$WORK/home.png" 2>/dev/null && cp "$WORK/home.png" "$BUILD_DIR/screenshots/idle-home-effects-$EFFECTS.png" 2>/dev/null || true
  echo "result: home $EFFECTS $(measure)"
  exit 0
fi

mkdir -p "$BUILD_DIR/screenshots"
echo "idle CPU over ${SECONDS_PER_FIGURE} s, % of one core (load average: $(cut -d' ' -f1-3 /proc/loadavg))"
printf '%-8s %-8s %9s %9s %9s\n' screen effects launcher web together
for effects in true false; do
  dbus-run-session -- bash "$0" --one "$effects" "$BUILD_DIR" "$SECONDS_PER_FIGURE" 2>"$BUILD_DIR/idle_cpu-$effects.log" |
    sed -n 's/^result: //p' | while read -r screen on l w; do
    printf '%-8s %-8s %8s%% %8s%% %8s%%\n' "$screen" "$([ "$on" = true ] && echo on || echo off)" "$l" "$w" "$(echo "$l + $w" | bc -l)"
  done
done
echo "target: together <= 3 % on each screen"

right=0
for try in $(seq "$TRIES"); do
  typed=$(dbus-run-session -- bash "$0" --one true "$BUILD_DIR" 0 typing 2>>"$BUILD_DIR/idle_cpu-typing.log" | sed -n 's/^result: typed //p')
  echo "typing try $try: ${typed:-no answer}"
  [ "$typed" = right ] && right=$((right + 1))
done
echo "typed into the right fields: $right of $TRIES (load average: $(cut -d' ' -f1-3 /proc/loadavg))"
