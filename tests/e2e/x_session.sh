# Sourced by the checks that open real windows: counted checks and waits, a private X display with
# a window manager, a temporary home, our windows as the window manager sees them, and the shell
# probe driven through a pipe. The sourcing script keeps `pids` and `work` and cleans them up on exit.

failures=0
passes=0
# Sourced from the tree's root.
root=$(pwd)
build=${PELMORAN_BUILD_DIR:-$root/build}
shots=$build/screenshots

# The start of each script that runs the launcher with its pages: the tools and built programs it
# needs (each missing one named) and, with --platform, the local platform's packages; the
# screenshots' folder; then, unless the script makes a bus of its own (--own-bus), the script
# again inside a private session bus; a work folder (`work`) that goes when the script ends; a
# temporary home, for the services that bus starts too; and no proxy from the environment:
# everything here talks to loopback only. `me` names the script in its messages.
#   launcher_script <name> [--platform] [--own-bus] <tool...> -- <program...> -- "$0" "$@"
launcher_script() {
  me=$1
  shift
  local platform= own_bus=
  while [[ $1 == --?* ]]; do
    case $1 in
      --platform) platform=1 ;;
      --own-bus) own_bus=1 ;;
    esac
    shift
  done
  while [ "$1" != -- ]; do
    command -v "$1" >/dev/null || { echo "$me: $1 is missing (scripts/setup.sh installs it)"; exit 1; }
    shift
  done
  shift
  while [ "$1" != -- ]; do
    [ -x "$1" ] || { echo "$me: $1 not built"; exit 1; }
    shift
  done
  shift
  if [ -n "$platform" ] && [ ! -d "$root/devplatform/node_modules" ]; then
    echo "$me: devplatform/node_modules missing (scripts/setup.sh)"
    exit 1
  fi
  mkdir -p "$shots"
  [ -n "$own_bus" ] || run_in_private_bus "$@"
  make_work_dir "$me"
  use_temp_home "$work"
  if [ -z "$own_bus" ] && [ -n "${DBUS_SESSION_BUS_ADDRESS:-}" ]; then
    dbus-update-activation-environment HOME XDG_CONFIG_HOME XDG_DATA_HOME XDG_CACHE_HOME XDG_RUNTIME_DIR
  fi
  unset http_proxy https_proxy HTTP_PROXY HTTPS_PROXY all_proxy ALL_PROXY
}

# Runs the sourcing script again inside a private session bus of its own, once.
run_in_private_bus() {  # run_in_private_bus "$0" "$@"
  if [ -z "${PELMORAN_E2E_IN_BUS:-}" ] && command -v dbus-run-session >/dev/null; then
    PELMORAN_E2E_IN_BUS=1 exec dbus-run-session -- bash "$@"
  fi
}

# A work folder in `work` that goes, with every process listed in `pids` (the last started first)
# and whatever `cleanup_more` (if the script defines it) takes away, when the script ends.
# PELMORAN_E2E_DEADLINE (seconds; the test runner sets it below its own limit) ends a script that
# hangs while it can still clean up: a runner's kill at its limit would leave the X server's locks
# and this folder behind.
make_work_dir() {  # make_work_dir <name>
  work=$(mktemp -d "/tmp/pelmoran-$1-e2e-XXXXXX")
  pids=()
  trap end_of_script EXIT
  trap 'exit 1' TERM INT HUP
  if [ -n "${PELMORAN_E2E_DEADLINE:-}" ]; then
    local script=$$
    (
      # The sleep goes with this watch when the script ends first.
      sleep "$PELMORAN_E2E_DEADLINE" </dev/null >/dev/null 2>&1 &
      local sleeper=$!
      trap 'kill "$sleeper" 2>/dev/null; exit 0' TERM
      wait "$sleeper" || exit 0
      echo "$(basename "$0" .sh): still running after ${PELMORAN_E2E_DEADLINE} s, ended" >&2
      # The script hears it once the command it waits for has ended: that one goes too.
      kill -TERM "$script"
      pkill -TERM -P "$script"
    ) &
    pids+=($!)
  fi
}
end_of_script() {
  exec 3>&- 2>/dev/null || true
  if declare -F cleanup_more >/dev/null; then cleanup_more || true; fi
  local i p end=$((SECONDS + 10))
  for ((i = ${#pids[@]} - 1; i >= 0; i--)); do { own_child "${pids[i]}" && kill "${pids[i]}"; } 2>/dev/null || true; done
  # One that ignores the request (a hung launcher) is killed: the end must not hang either.
  for p in "${pids[@]}"; do
    while own_child "$p" && [ "$SECONDS" -lt "$end" ]; do sleep 0.1; done
    { own_child "$p" && kill -9 "$p"; } 2>/dev/null || true
  done
  wait 2>/dev/null || true
  # The web engine's helpers and the session bus's services outlive the script by a moment and
  # may still write into the folder: a removal they race is tried again, and never fails the test.
  for _ in 1 2 3 4 5; do
    rm -rf "$work" 2>/dev/null && return 0
    sleep 0.2
  done
  rm -rf "$work" || true
}
not_ended() { [ -e "/proc/$1" ] && ! grep -q ') Z ' "/proc/$1/stat" 2>/dev/null; }  # a zombie has ended
# Bash reaps a child of the script as soon as it ends, and its number may then name a process of
# another test (others run beside this one and go through numbers fast): only a live child of
# this script is signalled at the end.
own_child() {  # own_child <pid>
  local stat
  stat=$(cat "/proc/$1/stat" 2>/dev/null) || return 1
  read -r -a stat <<<"${stat##*) }"
  [ "${stat[0]}" != Z ] && [ "${stat[1]}" = "$$" ]
}

check() {  # check <description> <command...>
  local what=$1
  shift
  if "$@"; then
    echo "ok   - $what"
    passes=$((passes + 1))
  else
    echo "FAIL - $what"
    failures=$((failures + 1))
  fi
}
# The last lines a probe wrote to stderr, indented. Of a Wayland client's protocol log
# (WAYLAND_DEBUG), only a protocol error, which names the request the compositor refused.
probe_errors() {  # probe_errors <stderr file>
  grep -av '^\[ *[0-9]*\.[0-9]*\] ' "$1" 2>/dev/null | tail -30 | sed 's/^/  /'
  grep -a '^\[ *[0-9]*\.[0-9]*\] wl_display@1\.error(' "$1" 2>/dev/null | sed 's/^/  /'
}
# A check the rest of the run depends on: when it fails, the run ends with the probe's last errors.
require() {  # require <description> <command...>
  local before=$failures
  check "$@"
  [ "$failures" = "$before" ] && return 0
  echo "$(basename "$0" .sh): cannot go on; stderr of the probe started last:"
  probe_errors "${probe_err:-$work/probe.err}"
  exit 1
}
# Polls <command> every 0.2 s until it succeeds. The count names the time a quiet machine may
# need; the wait gives up only after twice that (PELMORAN_E2E_WAIT_SCALE), and never before 30 s:
# a loaded machine is slow, only a hang is that slow.
wait_for() {  # wait_for <tries of 0.2 s> <command...>
  local limit=$(($1 * ${PELMORAN_E2E_WAIT_SCALE:-2} / 5))
  shift
  [ "$limit" -ge 30 ] || limit=30
  local end=$((SECONDS + limit))
  until "$@" >/dev/null 2>&1; do
    [ "$SECONDS" -lt "$end" ] || return 1
    sleep 0.2
  done
}

# Xvfb on a display it finds free itself (-displayfd: checks run side by side, in other working
# copies too), then openbox unless "no-wm" is given; fails when the server is not up within a
# minute. -noreset everywhere: a server whose last client leaves resets otherwise, and refuses the
# next client for as long as that takes, which on a loaded machine a check may meet. A number before "no-wm" is ignored (it was the first display to try). The screen is
# 1920x1080 unless a size (e.g. 1280x720) is given.
start_x_display() {  # start_x_display [number] [no-wm] [WIDTHxHEIGHT]
  local wm=openbox arg shown size=1920x1080
  for arg in "$@"; do
    [ "$arg" = no-wm ] && wm=
    [[ $arg =~ ^[0-9]+x[0-9]+$ ]] && size=$arg
  done
  shown=$(mktemp "${work:-/tmp}/display-XXXXXX")
  Xvfb -displayfd 3 -screen 0 "${size}x24" -nolisten tcp -noreset 3>"$shown" >/dev/null 2>&1 &
  pids+=($!)
  local end=$((SECONDS + 60))
  until grep -q '^[0-9][0-9]*$' "$shown"; do
    running "${pids[-1]}" && [ "$SECONDS" -lt "$end" ] || { rm -f "$shown"; return 1; }
    sleep 0.1
  done
  export DISPLAY=":$(cat "$shown")"
  rm -f "$shown"
  [ -n "$wm" ] || return 0
  openbox >/dev/null 2>&1 &
  pids+=($!)
}

# Settings, library, keyring and caches under <dir>, nothing of the machine's own.
use_temp_home() {  # use_temp_home <dir>
  export HOME=$1/home XDG_CONFIG_HOME=$1/home/.config XDG_DATA_HOME=$1/home/.local/share
  export XDG_CACHE_HOME=$1/home/.cache XDG_RUNTIME_DIR=$1/run
  mkdir -p "$HOME" "$XDG_CONFIG_HOME" "$XDG_DATA_HOME" "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
  export LIBGL_ALWAYS_SOFTWARE=1 NO_AT_BRIDGE=1
}

# A platform address where nothing answers, for a launcher that needs no platform: a loopback port
# this script holds bound without listening, so that every connection to it is refused and no
# other program can take it meanwhile. Never the default address, where anything may listen.
# Sets `quiet_api`; fails when the holder does not start within a minute.
hold_quiet_port() {
  python3 -c 'import signal, socket
s = socket.socket()
s.bind(("127.0.0.1", 0))
print(s.getsockname()[1], flush=True)
signal.pause()' >"$work/quiet-port" &
  pids+=($!)
  wait_for 150 grep -q '^[0-9][0-9]*$' "$work/quiet-port" || return 1
  quiet_api="http://127.0.0.1:$(cat "$work/quiet-port")"
}

# The launcher's settings under the current home: api_url, then the given members, e.g.
# write_settings "$quiet_api" '"close_to_tray": false'.
write_settings() {  # write_settings <api_url> [JSON members]
  mkdir -p "$XDG_CONFIG_HOME/com.pelmoran.launcher"
  printf '{"api_url": "%s"%s}\n' "$1" "${2:+, $2}" >"$XDG_CONFIG_HOME/com.pelmoran.launcher/settings.json"
}

# An unlocked keyring on the private session bus, so that a stored sign-in asks for no password;
# fails when it does not serve secrets within 10 s.
start_unlocked_keyring() {
  printf 'pelmoran-e2e' | gnome-keyring-daemon --foreground --unlock --components=secrets >/dev/null 2>&1 &
  pids+=($!)
  wait_for 50 secrets_owned
}
secrets_owned() {
  gdbus call --session --dest org.freedesktop.DBus --object-path /org/freedesktop/DBus \
    --method org.freedesktop.DBus.NameHasOwner org.freedesktop.secrets | grep -q true
}

running() { kill -0 "$1" 2>/dev/null; }

# The X tools as the checks use them, here and in `bash -c`: under a limit that only a hang
# reaches, and xwininfo never about no window or window 0, which it takes as "click one".
xwininfo() {
  local before= arg
  for arg in "$@"; do
    if [ "$before" = -id ] && [[ $arg =~ ^(0[xX])?0*$ ]]; then echo "xwininfo: no window id" >&2; return 1; fi
    before=$arg
  done
  timeout 20 xwininfo "$@"
}
xprop() { timeout 20 xprop "$@"; }
xdotool() { timeout 20 xdotool "$@"; }
export -f xwininfo xprop xdotool

# Window ids of ours by role ("main", "notify"); the launcher's windows are all titled "Pelmoran".
window_by_role() {
  local id
  for id in $(xdotool search --name '^Pelmoran$' 2>/dev/null); do
    if xprop -id "$id" WM_WINDOW_ROLE 2>/dev/null | grep -q "\"$1\""; then echo "$id"; return 0; fi
  done
  return 1
}
map_state() { xwininfo -id "$1" | sed -n 's/.*Map State: //p'; }
is_viewable() { [ "$(map_state "$1")" = IsViewable ]; }
is_hidden() { [ "$(map_state "$1")" != IsViewable ]; }

# pelmoran-shell-probe ($probe) with <main page>, reading requests from a pipe on fd 3; its output
# goes to $out and its errors to $probe_err ($work/<name>.err).
out=
probe_err=
start_probe() {  # start_probe <main page> <name> [probe options...]
  rm -f "$work/in"
  mkfifo "$work/in"
  out=$work/$2.out
  : >"$out"
  probe_err=$work/$2.err
  "$probe" --main-page "$1" "${@:3}" <"$work/in" >"$out" 2>"$probe_err" &
  probe_pid=$!
  pids+=("$probe_pid")
  exec 3>"$work/in"
}
call() {  # call <label> <function body on one line>: prints the JSON the body returned
  # Requests are numbered in a file: calls also run in subshells ($(...)).
  local req
  req=$(($(cat "$work/requests" 2>/dev/null || echo 0) + 1))
  echo "$req" >"$work/requests"
  printf '%s %s %s\n' "$req" "$1" "$2" >&3
  local line= end=$((SECONDS + 60))
  while [ -z "$line" ] && [ "$SECONDS" -lt "$end" ]; do
    line=$(grep -m1 "^$req " "$out" || true)
    [ -n "$line" ] || sleep 0.1
  done
  case "$line" in
    "$req ok "*) echo "${line#"$req ok "}" ;;
    *) echo "request $req to $1 answered: ${line:-nothing}" >&2; return 1 ;;
  esac
}

# The notification page drops each card about 6 s after it came and then has its window hidden; on a
# loaded machine a script's checks of a shown card take longer than that. This stretches the page's
# timers of 6 s and more a thousandfold, so its cards stay for the rest of the run; shorter ones
# keep their time. Call it once, after the notification page is up.
hold_notify_cards() {
  call notify 'const later = window.setTimeout; window.setTimeout = (run, ms, ...rest) => later(run, ms >= 6000 ? ms * 1000 : ms, ...rest); return true;' >/dev/null
}

# A window's place and size on the screen: "<x> <y> <width> <height>".
window_rect() { xwininfo -id "$1" | awk '/Absolute upper-left X/ {x=$NF} /Absolute upper-left Y/ {y=$NF} /Width:/ {w=$NF} /Height:/ {h=$NF} END {print x, y, w, h}'; }
# Each card's box on the screen, its edges rounded outwards (where a shape rounded so would show
# the pixels the page leaves clear): the share of it that is pure black.
card_black_shares() {  # card_black_shares <window id>: prints one share per card
  local x y w h boxes
  read -r x y w h < <(window_rect "$1")
  # The page's own width, unrounded (innerWidth is a whole number of CSS pixels).
  boxes=$(call notify 'return { width: document.documentElement.getBoundingClientRect().width, cards: [...document.querySelectorAll("[data-card-id]")].map((el) => { const r = el.getBoundingClientRect(); return [r.left, r.top, r.right, r.bottom]; }) }') ||
    return 1
  import -window root -crop "${w}x${h}+${x}+${y}" +repage -depth 8 ppm:- | python3 -c '
import json, math, sys
data = sys.stdin.buffer.read()
fields, at = [], 0
while len(fields) < 4:
    while data[at:at + 1].isspace(): at += 1
    end = at
    while not data[end:end + 1].isspace(): end += 1
    fields.append(data[at:end]); at = end
width, height = int(fields[1]), int(fields[2])
pixels = memoryview(data)[at + 1:]
boxes = json.loads(sys.argv[1])
scale = width / boxes["width"]
shares = []
for left, top, right, bottom in boxes["cards"]:
    x0, y0 = max(0, math.floor(left * scale)), max(0, math.floor(top * scale))
    x1, y1 = min(width, math.ceil(right * scale)), min(height, math.ceil(bottom * scale))
    black = sum(1 for yy in range(y0, y1) for xx in range(x0, x1) if pixels[(yy * width + xx) * 3:(yy * width + xx) * 3 + 3] == b"\0\0\0")
    shares.append("%.4f" % (black / max(1, (x1 - x0) * (y1 - y0))))
print(" ".join(shares))' "$boxes"
}
