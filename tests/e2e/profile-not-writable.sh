#!/usr/bin/env bash
# A profile the player cannot write never stops the launcher. The real launcher under Xvfb with
# openbox, pointed at a loopback port that takes no request, shows its main window
# 1. as the player (another user) after a start as root with the player's home and runtime folder,
#    which left the profile's folder and its lock root's (the lock mode 0600); a second start of
#    the player's then hands its command line to it;
# 2. as the player with the settings folder closed to writing (mode 555) and no lock in it yet;
# 3. with the settings folder on a read-only mount, with a lock file there and without.
# Each says in its log that it goes on with the runtime folder's lock alone. Then a start that
# cannot start at all (no runtime folder it may use) shows why in a window, besides standard error,
# and ends with 101 once the player closes it (build/screenshots/start-failure.png).
# Needs root (another user, a mount of its own), Xvfb, openbox, xdotool, xwininfo and xprop
# (x11-utils), import (imagemagick), setpriv and unshare (util-linux), dbus-daemon.
set -euo pipefail
cd "$(dirname "$0")/../.."
[ "$(id -u)" = 0 ] || { echo "profile-not-writable: needs root, to start as another user and to mount"; exit 1; }
source tests/e2e/x_session.sh
launcher=$build/pelmoran-launcher
launcher_script profile Xvfb openbox xdotool xwininfo xprop import setpriv unshare dbus-daemon -- \
  "$launcher" -- "$0" "$@"
require "the X server is up" start_x_display
require "a quiet port for the platform address" hold_quiet_port
# The player: a user of their own, who reaches their folders under the work folder.
player=65534
chmod 755 "$work"

said() { grep -q "$2" "$work/$1.err" 2>/dev/null; }  # said <start> <text of its log>
main_shown() { local id; id=$(window_by_role main) && is_viewable "$id"; }
end_launcher() {
  { own_child "$launcher_pid" && kill "$launcher_pid"; } 2>/dev/null || true
  wait "$launcher_pid" 2>/dev/null || true
  wait_for 50 bash -c '! xdotool search --name "^Pelmoran$" >/dev/null' || echo "profile-not-writable: windows of the last start remain"
}
tell_about() {  # tell_about <start>: its log, when a check of it failed
  echo "  $1: its stderr:"
  sed 's/^/    /' "$work/$1.err" 2>/dev/null | tail -20
}

# A home of the player's own, with settings and a private runtime folder, in the environment.
# Names are short: the runtime folder's socket lies below the home, and a socket's path is short.
player_home() {  # player_home <name>
  use_temp_home "$work/$1"
  write_settings "$quiet_api"
  mkdir -p "$XDG_CACHE_HOME"
  chown -R "$player:$player" "$work/$1"
  chmod 755 "$work/$1"
  player_bus
}
# A session bus of the player's own in their runtime folder.
player_bus() {
  setpriv --reuid="$player" --regid="$player" --clear-groups dbus-daemon --session --nofork --nopidfile \
    --address="unix:path=$XDG_RUNTIME_DIR/bus" >/dev/null 2>&1 &
  pids+=($!)
  wait_for 50 test -S "$XDG_RUNTIME_DIR/bus"
}
as_player() {  # as_player <program...>: on the player's bus, the program's own process
  DBUS_SESSION_BUS_ADDRESS="unix:path=$XDG_RUNTIME_DIR/bus" setpriv --reuid="$player" --regid="$player" --clear-groups "$@"
}
start_as_player() {  # start_as_player <name> [arguments]: sets launcher_pid, the launcher's own
  (exec env DBUS_SESSION_BUS_ADDRESS="unix:path=$XDG_RUNTIME_DIR/bus" setpriv --reuid="$player" --regid="$player" \
    --clear-groups "$launcher" "${@:2}" >"$work/$1.out" 2>"$work/$1.err") &
  launcher_pid=$!
  pids+=("$launcher_pid")
}
alone_said='single instance: the profile.s lock cannot be had'

# ---- 1. a start as root with the player's home, then the player's ------------------------------
player_home s
"$launcher" >"$work/as-root.out" 2>"$work/as-root.err" &
launcher_pid=$!
pids+=("$launcher_pid")
wait_for 150 main_shown || tell_about as-root
require "the start as root shows its main window" main_shown
end_launcher
lock=$XDG_CONFIG_HOME/com.pelmoran.launcher/instance.lock
require "it left the profile's lock root's, mode 0600" bash -c "[ \"\$(stat -c '%u %a' '$lock')\" = '0 600' ]"

start_as_player after-root
check "after a start as root: the player's start shows its main window" wait_for 150 main_shown ||
  tell_about after-root
check "after a start as root: its log says it has the runtime folder's lock alone" said after-root "$alone_said"
second=0
as_player timeout 60 "$launcher" "pelmoran://signin?code=after-root" >/dev/null 2>>"$work/after-root-second.err" ||
  second=$?
check "after a start as root: the player's second start hands over and ends with 0 (got $second)" test "$second" = 0
check "after a start as root: still one main window" bash -c "[ \$(xdotool search --name '^Pelmoran\$' | while read -r id; do xprop -id \$id WM_WINDOW_ROLE; done | grep -c '\"main\"') = 1 ]"
end_launcher

# ---- 2. a settings folder closed to writing, no lock yet ----------------------------------------
player_home c
chmod 555 "$XDG_CONFIG_HOME/com.pelmoran.launcher"
start_as_player closed
check "settings folder closed to writing: the player's start shows its main window" wait_for 150 main_shown ||
  tell_about closed
check "settings folder closed to writing: its log says it has the runtime folder's lock alone" said closed "$alone_said" ||
  tell_about closed
end_launcher

# ---- 3. the settings folder on a read-only mount -------------------------------------------------
# A mount of the launcher's own (a namespace that goes with it): a tmpfs with the settings, and the
# lock as the case has it, made read-only before the launcher starts.
for lock_there in "with a lock file" "without a lock file"; do
  name=read-only-${lock_there// /-}
  use_temp_home "$work/r${lock_there:0:4}"
  mkdir -p "$XDG_CONFIG_HOME"
  unshare --mount --propagation private bash -c '
    mount -t tmpfs -o size=1m tmpfs "$1" && mkdir -p "$1/com.pelmoran.launcher" &&
      printf "{\"api_url\": \"%s\"}" "$2" >"$1/com.pelmoran.launcher/settings.json" &&
      { [ "$3" = no ] || : >"$1/com.pelmoran.launcher/instance.lock"; } &&
      mount -o remount,ro "$1" && exec "$4"' _ "$XDG_CONFIG_HOME" "$quiet_api" \
    "$([ "$lock_there" = "with a lock file" ] && echo yes || echo no)" "$launcher" >"$work/$name.out" 2>"$work/$name.err" &
  launcher_pid=$!
  pids+=("$launcher_pid")
  check "read-only settings folder, $lock_there: the start shows its main window" wait_for 150 main_shown ||
    tell_about "$name"
  check "read-only settings folder, $lock_there: its log names the read-only file system" \
    said "$name" "$alone_said.*Read-only file system" || tell_about "$name"
  end_launcher
done

# ---- 4. a start that fails tells it in a window --------------------------------------------------
use_temp_home "$work/f"
write_settings "$quiet_api"
unset XDG_RUNTIME_DIR
: >"$work/f/not-a-folder"
XDG_CACHE_HOME=$work/f/not-a-folder "$launcher" >"$work/failing.out" 2>"$work/failing.err" &
launcher_pid=$!
pids+=("$launcher_pid")
failure_window() {
  local id
  for id in $(xdotool search --name '^Pelmoran$' 2>/dev/null); do
    if xprop -id "$id" _NET_WM_WINDOW_TYPE 2>/dev/null | grep -q DIALOG; then echo "$id"; return 0; fi
  done
  return 1
}
check "a start that fails: a window tells why" wait_for 150 failure_window || tell_about failing
check "a start that fails: standard error says why too" said failing '^error while running Pelmoran: single instance: '
check "a start that fails: no main window" bash -c "$(declare -f window_by_role); ! window_by_role main"
if id=$(failure_window); then
  import -window root "$shots/start-failure.png" && echo "screenshot: $shots/start-failure.png"
  # As the player would: the window has the focus, and Escape closes it.
  xdotool windowactivate --sync "$id" >/dev/null 2>&1 || true
  xdotool key Escape || true
fi
check "a start that fails: closing the window ends it" wait_for 100 bash -c "! kill -0 $launcher_pid 2>/dev/null"
rc=0
wait "$launcher_pid" || rc=$?
check "a start that fails: exit code 101 (got $rc)" test "$rc" = 101

echo "$passes passed, $failures failed"
[ "$failures" -eq 0 ]
