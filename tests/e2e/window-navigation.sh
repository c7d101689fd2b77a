#!/usr/bin/env bash
# The navigation rule and the page policy as the launcher's own window applies them: the launcher's
# start-up with its real page (pelmoran-shell-probe with index.html) under Xvfb and openbox. A
# script loaded into that page, with no user gesture, sends the window to about:blank and then
# posts a form to a listener on loopback. The window must stay on its page, with the page's state,
# and the listener must hear nothing.
# Needs: Xvfb, openbox, python3, dbus, node.
set -euo pipefail
cd "$(dirname "$0")/../.."
root=$(pwd)
build=${PELMORAN_BUILD_DIR:-$root/build}
probe=$build/pelmoran-shell-probe

for tool in Xvfb openbox python3 node; do
  command -v "$tool" >/dev/null || { echo "window-navigation: $tool is missing (scripts/setup.sh installs it)"; exit 1; }
done
[ -x "$probe" ] || { echo "window-navigation: $probe not built"; exit 1; }

source tests/e2e/x_session.sh
run_in_private_bus "$0" "$@"
make_work_dir window-navigation
start_x_display 1280x800 || { echo "window-navigation: no X server"; exit 1; }
use_temp_home "$work"
# Services the bus starts (the keyring the page asks at start-up) live in the temporary home too.
dbus-update-activation-environment HOME XDG_CONFIG_HOME XDG_DATA_HOME XDG_CACHE_HOME XDG_RUNTIME_DIR
require "a quiet port for the platform address" hold_quiet_port
write_settings "$quiet_api"

holds() {  # holds <json> <JavaScript expression over v>
  node -e 'const v = JSON.parse(process.argv[1]); process.exit(eval(process.argv[2]) ? 0 : 1)' "$1" "$2"
}
page_true() { [ "$(call "$1" "$2" 2>/dev/null)" = true ]; }

# The listener writes one line per request it hears.
python3 -c 'import http.server, sys
class Heard(http.server.BaseHTTPRequestHandler):
    def hear(self):
        with open(sys.argv[1], "a") as log:
            log.write(self.command + " " + self.path + "\n")
        self.send_response(200)
        self.end_headers()
    do_GET = do_POST = hear
    def log_message(self, *args):
        pass
server = http.server.HTTPServer(("127.0.0.1", 0), Heard)
print(server.server_port, flush=True)
server.serve_forever()' "$work/heard" >"$work/listener-port" &
pids+=($!)
: >"$work/heard"
require "the loopback listener is up" wait_for 150 grep -q '^[0-9][0-9]*$' "$work/listener-port"
port=$(cat "$work/listener-port")
listener_up() { python3 -c "import urllib.request; urllib.request.urlopen('http://127.0.0.1:$port/ready')"; }
require "the listener hears a request sent to it" wait_for 50 listener_up
: >"$work/heard"

start_probe index.html probe
require "the launcher's page is up in the main window with the bridge" \
  wait_for 150 page_true main 'return !!document.querySelector(".login form") && !!window.__PELMORAN_IPC__'
page=$(call main 'return location.href')
echo "page: $page"
# Something of the page's own state that only the same document still holds.
call main 'window.stillHere = "the same document"; return true' >/dev/null

asked() { grep -qxF "decide-policy $1" "$work/probe.err"; }
# Where the window is: the page's address and what the same document still holds.
where() { call main 'return { href: location.href, here: window.stillHere || null }' || echo null; }
on_page() { PAGE=$page holds "$(where)" 'v && v.href === JSON.parse(process.env.PAGE) && v.here === "the same document"'; }
# A navigation the rule let through is under way within moments of its decision: this gives the
# window that long (5 s, times the wait scale) to leave, and holds only while the page stays.
stays() {
  local end=$((SECONDS + 5 * ${PELMORAN_E2E_WAIT_SCALE:-2}))
  while [ "$SECONDS" -lt "$end" ]; do
    on_page || return 1
    sleep 0.2
  done
}
heard_nothing() { [ ! -s "$work/heard" ]; }

# The attempt runs as the page's own script: loaded from the page's origin, run by the page.
call main "const s = document.createElement('script'); s.src = '/navigation_attempt.js?port=$port'; document.head.append(s); return true" >/dev/null
check "the page's script sent the window to about:blank" \
  wait_for 50 page_true main 'return !!window.navigationAttempt && window.navigationAttempt.steps.includes("about:blank")'
check "the launcher's navigation rule was asked about about:blank" wait_for 50 asked about:blank
check "the window stays on its page, the same document" stays
echo "window: $(where)"

call main 'window.navigationAttempt.post = true; return true' >/dev/null || true
check "the page's script posted the form" \
  wait_for 50 page_true main 'return window.navigationAttempt.steps.includes("form")'
# Stopped by the page policy (which the page then hears of), or else refused by the rule.
stopped() {
  asked "http://127.0.0.1:$port/listen" ||
    page_true main 'return window.navigationAttempt.blocked.some((b) => b.startsWith("form-action"))'
}
check "the form was stopped by the page policy or the navigation rule" wait_for 50 stopped
check "the window stays on its page after the form" stays
check "the listener heard nothing" heard_nothing
echo "stopped by the page policy: $(call main 'return window.navigationAttempt.blocked' || echo '?')"
echo "the listener heard: $(tr '\n' ';' <"$work/heard")"

echo "$passes passed, $failures failed"
if [ "$failures" -ne 0 ]; then
  echo "window-navigation: stderr of the probe:"
  sed 's/^/  /' "$work/probe.err" | tail -40
  exit 1
fi
