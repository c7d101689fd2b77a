#!/usr/bin/env bash
# The real launcher's start-up against hostile files and peers, under Xvfb with a temporary home:
# settings.json or mimeapps.list that is a FIFO, a link to /dev/zero or a 300 MB file still lets
# setup finish (its last window, the hidden notification window, exists), and the launcher's memory
# never passes 1 GiB (a guard ends it there); with the launcher running and four idle same-user
# connections open on its instance socket, a second start with a link is answered and exits 0.
# (That idle peers cost a second start no time is the instance tests' matter, with a limit of their
# own; here it would be a margin of this machine's load.) A settings file that cannot be read
# leaves the launcher at the default platform address: those starts run only while the script holds
# that address itself.
# Needs: Xvfb, xdotool, xprop (x11-utils), python3, dbus.
set -euo pipefail
cd "$(dirname "$0")/../.."
root=$(pwd)
build=${PELMORAN_BUILD_DIR:-$root/build}
launcher=$build/pelmoran-launcher
[ -x "$launcher" ] || { echo "startup-robustness: $launcher not built"; exit 1; }

source tests/e2e/x_session.sh
run_in_private_bus "$0" "$@"
make_work_dir startup
start_x_display no-wm || { echo "startup-robustness: no X server"; exit 1; }
require "a quiet port for the platform address" hold_quiet_port

# A settings file the launcher cannot read leaves every setting at its default, the platform
# address too. Those starts run only while this script holds this build's default address itself
# (a listener that takes each connection and closes it); where another program listens there they
# are skipped: a test talks to no program it did not start.
default_api=$(sed -n 's/.*kDefaultApiUrl = "\(.*\)";/\1/p' "$build/generated/pelmoran/build_config.h" 2>/dev/null || true)
hold_default_address() {
  [[ $default_api =~ ^http://127\.0\.0\.1:([0-9]+)$ ]] || return 1
  python3 -c 'import socket, sys
s = socket.socket()
try:
    s.bind(("127.0.0.1", int(sys.argv[1])))
except OSError:
    print("taken", flush=True)
    sys.exit(0)
s.listen(64)
print("held", flush=True)
while True:
    s.accept()[0].close()' "${BASH_REMATCH[1]}" >"$work/default-address" 2>&1 &
  pids+=($!)
  wait_for 150 grep -qx 'held\|taken' "$work/default-address" && grep -qx held "$work/default-address"
}
if hold_default_address; then default_held=1; else default_held=""; fi

# A start that reads without end must not take the machine's memory with it: the launcher is
# ended once it holds more than <MiB>. Its peak is the kernel's, so nothing between samples is lost.
memory_guard() {  # memory_guard <pid> <MiB>
  local kb
  while kb=$(awk '/^VmRSS/ {print $2}' "/proc/$1/status" 2>/dev/null) && [ -n "$kb" ]; do
    if [ "$kb" -gt $(($2 * 1024)) ]; then kill -9 "$1"; return 0; fi
    sleep 0.05
  done
}
peak_mib() { awk '/^VmHWM/ {print int($2 / 1024)}' "/proc/$1/status" 2>/dev/null || echo "?"; }

# What a start said, when one of its checks failed: it may be gone, with its files.
tell_about() {  # tell_about <case> <pid>
  local status=running
  if ! running "$2"; then status=0; wait "$2" 2>/dev/null || status=$?; fi
  echo "  $1: the launcher's exit status: $status; its stderr:"
  sed 's/^/    /' "$work/$1.err" 2>/dev/null | tail -30
}
no_notify_window() { ! window_by_role notify; }

# start_with <case> <file to plant under the home> <how>: a fresh home, the file planted, then a
# start whose setup must finish.
start_with() {
  local name=$1 target=$2 how=$3 pid
  use_temp_home "$work/$name"
  write_settings "$quiet_api"
  mkdir -p "$(dirname "$HOME/$target")"
  case $how in
    fifo) rm -f "$HOME/$target"; mkfifo "$HOME/$target" ;;
    zero) ln -sf /dev/zero "$HOME/$target" ;;
    huge) rm -f "$HOME/$target"; truncate -s 300M "$HOME/$target" ;;
  esac
  "$launcher" >"$work/$name.out" 2>"$work/$name.err" &
  pid=$!
  pids+=("$pid")
  memory_guard "$pid" 1024 &
  pids+=($!)
  local before=$failures
  check "$name: setup finishes (the notification window exists)" wait_for 25 window_by_role notify
  check "$name: the launcher is still running, under 1 GiB (peak $(peak_mib "$pid") MiB)" running "$pid"
  [ "$failures" = "$before" ] || tell_about "$name" "$pid"
  { own_child "$pid" && kill "$pid"; } 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
  # Its windows go with its connection; the next case looks for a window of its own.
  wait_for 50 no_notify_window || true
}

start_with plain .config/none none  # the same check passes on a plain start
for how in fifo zero huge; do
  if [ -n "$default_held" ]; then
    start_with "settings-$how" .config/com.pelmoran.launcher/settings.json "$how"
  else
    echo "skip - settings-$how: another program listens on the default address $default_api"
  fi
  start_with "mimeapps-$how" .config/mimeapps.list "$how"
done

# Single instance: four idle peers do not hold up a second start.
use_temp_home "$work/instance"
write_settings "$quiet_api"
"$launcher" >"$work/instance.out" 2>"$work/instance.err" &
first=$!
pids+=("$first")
check "the first start shows its window" wait_for 100 window_by_role main
second_start() {  # second_start <link>: sets rc; only a hang reaches the limit (status 124)
  set +e
  timeout 60 "$launcher" "$1" 2>>"$work/second.err"
  rc=$?
  set -e
}
second_start "pelmoran://signin?code=e2e-alone"
check "a second start alone exits 0 (got $rc)" test "$rc" = 0

# Four connections that never say anything, opened again as soon as the launcher drops one.
python3 - "$XDG_RUNTIME_DIR/com.pelmoran.launcher.sock" "$work/peers-open" <<'PY' &
import select, socket, sys, time

def connect():
    peer = socket.socket(socket.AF_UNIX)
    peer.connect(sys.argv[1])
    return peer

peers = [connect() for _ in range(4)]
open(sys.argv[2], "w").close()
end = time.monotonic() + 300
while time.monotonic() < end:
    dropped, _, _ = select.select(peers, [], [], 0.5)
    for peer in dropped:
        peers[peers.index(peer)] = connect()
        peer.close()
PY
pids+=($!)
check "four idle peers are connected" wait_for 25 test -e "$work/peers-open"
second_start "pelmoran://signin?code=e2e-idle"
check "a second start beside four idle peers exits 0 (got $rc)" test "$rc" = 0
check "the first launcher keeps running" running "$first"
check "no sign-in code in any output" bash -c "! grep -q 'code=e2e' '$work'/*.err '$work'/*.out"

echo "$passes passed, $failures failed"
if [ "$failures" -ne 0 ]; then
  tell_about instance "$first"
  echo "  second starts' stderr:"
  sed 's/^/    /' "$work/second.err" 2>/dev/null | tail -20
  exit 1
fi
