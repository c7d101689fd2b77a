#!/usr/bin/env bash
# The real launcher's start-up against hostile files and peers, under Xvfb with a temporary home:
# settings.json or mimeapps.list that is a FIFO, a link to /dev/zero or a 300 MB file still lets
# setup finish within 5 s (its last window, the hidden notification window, exists); with the launcher running and
# four idle same-user connections open on its instance socket, a second start with a link is
# answered within 1 s and exits 0.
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
start_x_display 151 no-wm || true

# start_with <case> <file to plant under the home> <how>: a fresh home, the file planted, then a
# start whose setup must finish within 5 s.
start_with() {
  local name=$1 target=$2 how=$3 pid
  use_temp_home "$work/$name"
  mkdir -p "$(dirname "$HOME/$target")"
  case $how in
    fifo) mkfifo "$HOME/$target" ;;
    zero) ln -s /dev/zero "$HOME/$target" ;;
    huge) truncate -s 300M "$HOME/$target" ;;
  esac
  "$launcher" >"$work/$name.out" 2>"$work/$name.err" &
  pid=$!
  pids+=("$pid")
  check "$name: setup finishes within 5 s" wait_for 25 window_by_role notify
  check "$name: the launcher is still running" running "$pid"
  kill "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
}

start_with plain .config/none none  # the same check passes on a plain start
for how in fifo zero huge; do
  start_with "settings-$how" .config/com.pelmoran.launcher/settings.json "$how"
  start_with "mimeapps-$how" .config/mimeapps.list "$how"
done

# Single instance: four idle peers do not hold up a second start.
use_temp_home "$work/instance"
"$launcher" >"$work/instance.out" 2>"$work/instance.err" &
first=$!
pids+=("$first")
check "the first start shows its window" wait_for 100 window_by_role main
sock=$XDG_RUNTIME_DIR/com.pelmoran.launcher.sock
python3 - "$sock" <<'PY' &
import socket, sys, time
peers = [socket.socket(socket.AF_UNIX) for _ in range(4)]
for p in peers:
    p.connect(sys.argv[1])
time.sleep(30)
PY
pids+=($!)
sleep 0.3
started=$(date +%s%N)
set +e
timeout 10 "$launcher" "pelmoran://signin?code=e2e-idle" 2>>"$work/second.err"
rc=$?
set -e
elapsed=$((($(date +%s%N) - started) / 1000000))
check "a second start beside four idle peers exits 0 (got $rc)" test "$rc" = 0
check "and is answered within 1 s (took $elapsed ms)" test "$elapsed" -le 1000
check "the first launcher keeps running" running "$first"

echo "$passes passed, $failures failed"
[ "$failures" -eq 0 ]
