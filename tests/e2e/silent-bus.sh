#!/usr/bin/env bash
# Start-up beside a session bus that does not serve it, in two runs of the launcher's own start-up
# with its real pages (pelmoran-shell-probe with index.html) under Xvfb:
# 1. a bus that accepts connections and never answers;
# 2. a slow bus: a real dbus-daemon with an unlocked keyring behind slow_bus.py, which hands every
#    answer back only after 0.6 s (start-up's talk with it would take some 20 s).
# Each time the sign-in screen is drawn all the same. The silent bus leaves the keyring out of
# reach, and its answer says so without naming the address that stands in for no bus; the slow one
# answers start-up's questions in the end, and the keyring answers the page from then on. Accessibility is left on (no NO_AT_BRIDGE): its bus is asked for over the
# session bus too. The time to the drawn screen is printed; the check's bound is one only a hang
# crosses (on an idle machine it is under 5 s).
# Needs: Xvfb, xdotool, xprop (x11-utils), python3, dbus, gnome-keyring.
set -euo pipefail
cd "$(dirname "$0")/../.."
root=$(pwd)
build=${PELMORAN_BUILD_DIR:-$root/build}
probe=$build/pelmoran-shell-probe
for tool in Xvfb xdotool xprop python3 dbus-daemon gnome-keyring-daemon; do
  command -v "$tool" >/dev/null || { echo "silent-bus: $tool is missing (scripts/setup.sh installs it)"; exit 1; }
done
[ -x "$probe" ] || { echo "silent-bus: $probe not built"; exit 1; }

source tests/e2e/x_session.sh
make_work_dir silent-bus
require "the X server is up" start_x_display 171 no-wm
require "a quiet port for the platform address" hold_quiet_port

# The silent stand-in: takes every connection, reads what comes, answers nothing, counts who came.
python3 - "$work/silent.sock" "$work/silent.count" <<'PY' &
import os, selectors, socket, sys
server = socket.socket(socket.AF_UNIX)
server.bind(sys.argv[1])
server.listen(64)
selector = selectors.DefaultSelector()
selector.register(server, selectors.EVENT_READ)
came = 0
while True:
    for key, _ in selector.select():
        if key.fileobj is server:
            peer, _ = server.accept()
            selector.register(peer, selectors.EVENT_READ)
            came += 1
            with open(sys.argv[2] + ".tmp", "w") as out:
                out.write(str(came))
            os.replace(sys.argv[2] + ".tmp", sys.argv[2])
        elif not key.fileobj.recv(4096):
            selector.unregister(key.fileobj)
            key.fileobj.close()
PY
pids+=($!)
require "the silent bus listens" wait_for 50 test -S "$work/silent.sock"

# The slow one: a real bus with a keyring that would answer the page, behind the delaying proxy.
dbus-daemon --session --nofork --nopidfile --address="unix:path=$work/real.sock" --print-address=1 \
  >"$work/real.address" 2>/dev/null &
pids+=($!)
require "the real bus behind the slow one is up" wait_for 50 test -s "$work/real.address"
printf 'pelmoran-e2e' | DBUS_SESSION_BUS_ADDRESS="unix:path=$work/real.sock" \
  gnome-keyring-daemon --foreground --unlock --components=secrets >/dev/null 2>&1 &
pids+=($!)
python3 tests/e2e/slow_bus.py "$work/slow.sock" "unix:path=$work/real.sock" 0.6 "$work/slow.count" \
  >"$work/slow.out" 2>&1 &
pids+=($!)
require "the slow bus listens" wait_for 50 grep -q '^slow bus up' "$work/slow.out"

page_true() { [ "$(call main "$1" 2>/dev/null)" = true ]; }
# Looks until <seconds> have passed, however long each look takes (a page that never answers makes
# every call wait its own 15 s).
within() {  # within <seconds> <command...>
  local end=$(($(date +%s) + $1))
  shift
  while [ "$(date +%s)" -lt "$end" ]; do "$@" >/dev/null 2>&1 && return 0; sleep 0.2; done
  return 1
}

start_against() {  # start_against <silent|slow>: one start of the launcher with that bus
  use_temp_home "$work/$1"
  unset NO_AT_BRIDGE AT_SPI_BUS_ADDRESS
  write_settings "$quiet_api"
  local started ms stored
  started=$(date +%s%N)
  export DBUS_SESSION_BUS_ADDRESS="unix:path=$work/$1.sock"
  start_probe index.html "$1"
  # 120 s: only a start-up that waits on the bus for good gets near it.
  require "$1 bus: the sign-in screen is drawn" \
    within 120 page_true 'return !!document.querySelector(".login-card") && !!document.querySelector(".login-headline")'
  ms=$((($(date +%s%N) - started) / 1000000))
  echo "$1 bus: sign-in screen drawn after $ms ms (load average: $(cut -d' ' -f1-3 /proc/loadavg))"
  check "$1 bus: the launcher asked it ($(cat "$work/$1.count" 2>/dev/null || echo 0) connections)" \
    test "$(cat "$work/$1.count" 2>/dev/null || echo 0)" -ge 1

  stored=$(call main 'try { await window.__PELMORAN_IPC__.invoke("secret_get", { key: "refresh_token" }); return "answered"; } catch (e) { return JSON.stringify(e); }' || true)
  if [ "$1" = silent ]; then
    check "$1 bus: the keyring cannot be reached, at once ($stored)" \
      grep -q "Couldn't access platform secure storage: the session bus does not answer" <<<"$stored"
  else
    # Start-up's questions are answered some 4 s after the start; until then the answer is the
    # one above.
    keyring_answers() {
      stored=$(call main 'try { await window.__PELMORAN_IPC__.invoke("secret_get", { key: "refresh_token" }); return "answered"; } catch (e) { return JSON.stringify(e); }' || true)
      [ "$stored" = '"answered"' ]
    }
    check "$1 bus: the keyring answers once the bus has" wait_for 150 keyring_answers
  fi
  check "$1 bus: no word of the placeholder address" bash -c "! grep -q 'disabled' <<<\"\$1\"" _ "$stored"
  check "$1 bus: the launcher still runs" running "$probe_pid"
  exec 3>&-
  { own_child "$probe_pid" && kill "$probe_pid"; } 2>/dev/null || true
  wait "$probe_pid" 2>/dev/null || true
}

start_against silent
start_against slow

echo "$passes passed, $failures failed"
[ "$failures" -eq 0 ]
