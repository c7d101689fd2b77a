#!/usr/bin/env bash
# A second start brings a minimised main window back: the launcher's own start-up
# (pelmoran-shell-probe) under Xvfb and openbox, pointed at a port nothing listens on. The player
# minimises the window; a second start without a startup id, then one with the startup id a
# desktop's launcher gives, each restores, shows and focuses it, and the running copy takes the id.
# Then starts that see another runtime folder than the first (none, as from su, sudo -u or cron,
# and one not private to the user): one launcher per profile, each hands over to the first and
# brings its window back; one main window in all.
# Needs: Xvfb, openbox, xdotool, xwininfo/xprop (x11-utils), dbus, python3-gi.
set -euo pipefail
cd "$(dirname "$0")/../.."
root=$(pwd)
build=${PELMORAN_BUILD_DIR:-$root/build}
probe=$build/pelmoran-shell-probe
launcher=$build/pelmoran-launcher

for tool in Xvfb openbox xdotool xwininfo xprop; do
  command -v "$tool" >/dev/null || { echo "second-start-minimised: $tool is missing (scripts/setup.sh installs it)"; exit 1; }
done
for program in "$probe" "$launcher"; do
  [ -x "$program" ] || { echo "second-start-minimised: $program not built"; exit 1; }
done

source tests/e2e/x_session.sh
source tests/e2e/wayland_session.sh
run_in_private_bus "$0" "$@"
make_work_dir second-start
start_x_display || { echo "second-start-minimised: no X server"; exit 1; }
use_temp_home "$work"
point_at_closed_port
dbus-update-activation-environment HOME XDG_CONFIG_HOME XDG_DATA_HOME XDG_CACHE_HOME XDG_RUNTIME_DIR
unset DESKTOP_STARTUP_ID XDG_ACTIVATION_TOKEN

page_true() { [ "$(call "$1" "$2" 2>/dev/null)" = true ]; }
second_start() {  # second_start [NAME=value...]: only a hang reaches the limit
  local rc=0
  env "$@" timeout 60 "$launcher" 2>>"$work/second.err" || rc=$?
  [ "$rc" = 0 ]
}
iconic() { xprop -id "$main" WM_STATE | grep -q 'window state: Iconic'; }
active() { [ "$(xdotool getactivewindow 2>/dev/null)" = "$main" ]; }

start_probe shell_probe.html probe
require "the probe page is up" wait_for 150 page_true main 'return !!(window.shellProbe && window.shellProbe.bridge)'
main=$(window_by_role main || true)
require "the main window exists" test -n "$main"

startup_id="pelmoran-e2e-$$_TIME2000000000"
for round in "without a startup id" "with a startup id"; do
  xdotool windowminimize "$main"
  check "$round: the main window is minimised" wait_for 50 iconic
  if [ "$round" = "without a startup id" ]; then
    check "$round: second start exits with 0" second_start
  else
    check "$round: second start exits with 0" second_start DESKTOP_STARTUP_ID="$startup_id"
    check "$round: the main window took it" wait_for 50 bash -c "xprop -id $main _NET_STARTUP_ID | grep -qF '\"$startup_id\"'"
  fi
  check "$round: the main window is back" wait_for 50 is_viewable "$main"
  check "$round: no longer minimised" bash -c "! xprop -id $main WM_STATE | grep -q Iconic"
  check "$round: and has the focus" wait_for 50 active
done
main_windows() {
  local id n=0
  for id in $(xdotool search --name '^Pelmoran$' 2>/dev/null); do
    xprop -id "$id" WM_WINDOW_ROLE 2>/dev/null | grep -q '"main"' && n=$((n + 1))
  done
  echo "$n"
}
# A start that does not hand over stays, with a main window of its own: the count is taken while
# the start runs, until it ends.
second_start_counting() {  # second_start_counting [env arguments...]: sets most_main_windows
  env "$@" timeout 60 "$launcher" 2>>"$work/second.err" &
  local started=$! n
  most_main_windows=$(main_windows)
  while running "$started"; do
    n=$(main_windows)
    [ "$n" -le "$most_main_windows" ] || most_main_windows=$n
    sleep 0.2
  done
  wait "$started"
}
shared_runtime=$work/shared-run
mkdir -p "$shared_runtime" && chmod 1777 "$shared_runtime"
for round in "XDG_RUNTIME_DIR unset" "a runtime folder open to every user"; do
  xdotool windowminimize "$main"
  check "$round: the main window is minimised" wait_for 50 iconic
  most_main_windows=
  if [ "$round" = "XDG_RUNTIME_DIR unset" ]; then
    check "$round: second start hands over and exits with 0" second_start_counting -u XDG_RUNTIME_DIR
  else
    check "$round: second start hands over and exits with 0" second_start_counting XDG_RUNTIME_DIR="$shared_runtime"
  fi
  check "$round: one main window in all (at most $most_main_windows while it ran)" test "$most_main_windows" = 1
  check "$round: the main window is back" wait_for 50 is_viewable "$main"
done
check "the second starts listen nowhere" test -z "$(find "$XDG_CACHE_HOME" "$shared_runtime" -type s 2>/dev/null)"
check "no startup id in any output" bash -c "! grep -qF '$startup_id' '$work/probe.err' '$work/second.err'"

echo "$passes passed, $failures failed"
if [ "$failures" -ne 0 ]; then
  sed 's/^/  /' "$work/probe.err" | tail -30
  exit 1
fi
