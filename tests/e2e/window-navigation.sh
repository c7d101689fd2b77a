#!/usr/bin/env bash
# The navigation rule and the page policy as the launcher's own window applies them: the launcher's
# start-up with its real page (pelmoran-shell-probe with index.html) under Xvfb and openbox. A
# script loaded into that page, with no user gesture, sends the window to about:blank, posts a form
# to a listener on loopback, sends the window to the streams service (whose origins only frames may
# show), to our own scheme on another host and to a file of ours that is no page. The window must
# stay on its page, with the page's state, the listener must hear nothing and no browser be asked.
# The script and an injected <meta refresh> then send it to our own page under other spellings of
# its host (LOCALHOST, LocalHost, "localhost."): within seconds the window shows a working page. The
# player clicks relative links in an article (/market, details-page): the article stays on screen.
# Then the player clicks a link to the streams service: the browser (a stand-in opener that writes
# down its arguments) gets it, and the window keeps its page. Last, the web process is killed: the
# launcher loads its page again.
# Leaves build/screenshots/window-navigation-click.png and window-navigation-page-back.png.
# Needs: Xvfb, openbox, xdotool, import (imagemagick), python3, dbus, node.
set -euo pipefail
cd "$(dirname "$0")/../.."
root=$(pwd)
build=${PELMORAN_BUILD_DIR:-$root/build}
probe=$build/pelmoran-shell-probe
shots=$build/screenshots
mkdir -p "$shots"

for tool in Xvfb openbox xdotool import python3 node; do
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

# The desktop's opener, as the launcher finds it on its PATH: writes down what it was given.
mkdir -p "$work/opener"
printf '#!/bin/sh\nprintf "%%s\\n" "$*" >>%s\n' "$work/opened" >"$work/opener/xdg-open"
chmod +x "$work/opener/xdg-open"
: >"$work/opened"
printf '#!/bin/sh\nPATH=%s:"$PATH" exec %s "$@"\n' "$work/opener" "$probe" >"$work/probe-with-opener"
chmod +x "$work/probe-with-opener"
probe=$work/probe-with-opener start_probe index.html probe
require "the launcher's page is up in the main window with the bridge" \
  wait_for 150 page_true main 'return !!document.querySelector(".login-card") && !!window.__PELMORAN_IPC__'
page=$(call main 'return location.href')
echo "page: $page"
check "the top frame's content rules compiled" bash -c "! grep -q 'top-frame rules not compiled' '$work/probe.err'"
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

# ---- the streams service, our scheme elsewhere, a file of ours that is no page ------------------
streams=https://pelmoran-streams.net/watch
opened_nothing() { [ ! -s "$work/opened" ]; }
script_sends() {  # script_sends <address>: the page's script, with no user gesture
  call main "setTimeout(() => { location.href = $(node -e 'console.log(JSON.stringify(process.argv[1]))' "$1"); }); return true" >/dev/null
}
for target in "$streams" "pelmoran-app://evil.example/index.html"; do
  script_sends "$target"
  check "the launcher's navigation rule was asked about $target" wait_for 50 asked "$target"
  check "the window stays on its page, the same document, after $target" stays
done
# One of the page's own scripts, as a document of its own in the main frame.
asset=$(call main 'return document.querySelector("script[src]").src' | node -e 'process.stdout.write(JSON.parse(require("fs").readFileSync(0, "utf8")))')
script_sends "$asset"
check "the launcher's navigation rule was asked about $asset" wait_for 50 asked "$asset"
check "the window stays on its page after a main-frame load that failed" stays
check "no browser was asked by the page's scripts" opened_nothing
echo "window: $(where)"

# ---- our own page under another spelling of its address -----------------------------------------
# The asset scheme answers any host and any missing file with a page; only the page's own address is
# ours. Whatever the rule decides, within seconds the window shows a working page: the sign-in form,
# and a command of the bridge answered.
working_page() {
  PAGE=$page holds "$(call main 'return { href: location.href, form: !!document.querySelector(".login-card"), info: await window.__PELMORAN_IPC__.invoke("app_info").then((a) => !!a.version, () => false) }' || echo null)" \
    'v && v.href === JSON.parse(process.env.PAGE) && v.form && v.info'
}
meta_sends() {  # meta_sends <address>: an injected <meta http-equiv="refresh">
  call main "const m = document.createElement('meta'); m.httpEquiv = 'refresh'; m.content = '0;url=' + $(node -e 'console.log(JSON.stringify(process.argv[1]))' "$1"); document.head.append(m); return true" >/dev/null
}
for target in "pelmoran-app://LOCALHOST/index.html" "pelmoran-app://LocalHost/" "pelmoran-app://localhost./index.html"; do
  script_sends "$target"
  check "the launcher's navigation rule was asked about $target" wait_for 50 asked "$target"
  check "within seconds the window shows a working page after $target" wait_for 75 working_page
  echo "window: $(where)"
done
meta_sends "pelmoran-app://LOCALHOST/index.html?meta"
check "the navigation rule was asked about the meta refresh" wait_for 50 asked "pelmoran-app://LOCALHOST/index.html?meta"
check "within seconds the window shows a working page after the meta refresh" wait_for 75 working_page
call main 'window.stillHere = "the same document"; return true' >/dev/null || true

# ---- relative links in an article -----------------------------------------------------------------
# What the Markdown block renders for [x](/market) and [x](details-page): a plain anchor, clicked by the
# player; the article stays on screen.
article_link() {  # article_link <href>: the anchor's centre on the screen
  call main "document.getElementById('article-probe')?.remove(); const d = document.createElement('div'); d.id = 'article-probe'; d.className = 'markdown'; d.style.cssText = 'position:fixed;left:30%;top:30%;z-index:2147483647;background:#223;padding:20px'; const a = document.createElement('a'); a.href = $(node -e 'console.log(JSON.stringify(process.argv[1]))' "$1"); a.textContent = 'Подробнее в статье'; a.style.cssText = 'display:block;width:260px;height:100px;font-size:24px;color:#fff'; d.append(a); document.body.append(d); const r = a.getBoundingClientRect(); return [Math.round(r.x + r.width / 2), Math.round(r.y + r.height / 2)]" |
    node -e 'console.log(JSON.parse(require("fs").readFileSync(0, "utf8")).join(" "))'
}
article_here() { page_true main 'return window.stillHere === "the same document" && !!document.getElementById("article-probe")'; }
main_window=$(window_by_role main)
read -r wx wy < <(xdotool getwindowgeometry "$main_window" | sed -n 's/.*Position: \([0-9]*\),\([0-9]*\).*/\1 \2/p')
for href in /market details-page; do
  read -r lx ly < <(article_link "$href")
  xdotool mousemove $((wx + lx)) $((wy + ly)) click 1
  check "the launcher's navigation rule was asked about the link $href" wait_for 50 asked "pelmoran-app://localhost/${href#/}"
  check "the article stays on screen, the same document, after the click on $href" stays
  check "and the article is still there" article_here
done
call main 'document.getElementById("article-probe")?.remove(); return true' >/dev/null || true
check "no browser was asked by the links of ours" opened_nothing

# ---- the player clicks a link to the streams service -------------------------------------------
call main "const a = document.createElement('a'); a.id = 'streams-link'; a.href = '$streams'; a.textContent = 'Смотреть'; a.style.cssText = 'position:fixed;left:40%;top:40%;width:240px;height:120px;display:block;z-index:2147483647;background:#c33;color:#fff;font-size:24px'; document.body.append(a); return true" >/dev/null
read -r lx ly < <(call main 'const r = document.getElementById("streams-link").getBoundingClientRect(); return [Math.round(r.x + r.width / 2), Math.round(r.y + r.height / 2)]' |
  node -e 'console.log(JSON.parse(require("fs").readFileSync(0, "utf8")).join(" "))')
main_window=$(window_by_role main)
read -r wx wy < <(xdotool getwindowgeometry "$main_window" | sed -n 's/.*Position: \([0-9]*\),\([0-9]*\).*/\1 \2/p')
xdotool mousemove $((wx + lx)) $((wy + ly)) click 1
browser_got() { grep -qxF "$streams" "$work/opened"; }
check "the click reached the browser with the link's address" wait_for 50 browser_got
check "the window stays on its page, the same document, after the click" stays
check "the browser was asked once, for that link only ($(tr '\n' ';' <"$work/opened"))" \
  test "$(cat "$work/opened")" = "$streams"
check "the listener heard nothing" heard_nothing
import -window root "$shots/window-navigation-click.png"
echo "screenshot: $shots/window-navigation-click.png"

# ---- the web process ends: the page comes back ---------------------------------------------------
require "the notification window's page is up" \
  page_true notify 'window.stillHere = "the same document"; return !!window.__PELMORAN_IPC__'
web_processes=$(pgrep -P "$probe_pid" -f WebKitWebProcess || true)
require "the window's web process is found" test -n "$web_processes"
kill -KILL $web_processes
page_back() {
  PAGE=$page holds "$(where)" 'v && v.href === JSON.parse(process.env.PAGE) && v.here === null'
}
check "after the web process was killed the window shows its page again" wait_for 150 page_back
check "with the bridge and the sign-in form" \
  wait_for 150 page_true main 'return !!document.querySelector(".login-card") && !!window.__PELMORAN_IPC__'
notify_back() {
  page_true notify 'return document.readyState === "complete" && !!window.__PELMORAN_IPC__ && !window.stillHere'
}
check "the notification window, on the same web process, has its page again too" wait_for 150 notify_back
check "still no browser asked for more" test "$(cat "$work/opened")" = "$streams"
import -window root "$shots/window-navigation-page-back.png"
echo "screenshot: $shots/window-navigation-page-back.png"

echo "$passes passed, $failures failed"
if [ "$failures" -ne 0 ]; then
  echo "window-navigation: stderr of the probe:"
  sed 's/^/  /' "$work/probe.err" | tail -40
  exit 1
fi
