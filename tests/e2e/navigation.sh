#!/usr/bin/env bash
# The launcher's page guard and page policy in a real WebKit window under Xvfb: a page of ours
# tries to leave for about:blank, to post a form, to go by script to a loopback listener that it may
# only frame, and to our scheme on another host; its web process then ends, and the page comes back.
#
#   tests/e2e/navigation.sh path/to/pelmoran-navigation-probe
set -euo pipefail
probe="${1:?usage: navigation.sh path/to/pelmoran-navigation-probe}"
home="$(mktemp -d)"
# The session bus's services may still write into it for a moment after the probe ends.
remove_home() { for _ in 1 2 3 4 5; do rm -rf "$home" 2>/dev/null && return; sleep 0.2; done; }
trap remove_home EXIT
# A private HOME and runtime folder: the web view keeps nothing of the user's.
export HOME="$home" XDG_CONFIG_HOME="$home/config" XDG_DATA_HOME="$home/data" XDG_CACHE_HOME="$home/cache"
export XDG_RUNTIME_DIR="$home/run"
mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
export NO_AT_BRIDGE=1 LIBGL_ALWAYS_SOFTWARE=1 WEBKIT_DISABLE_COMPOSITING_MODE=1
# Not exec: the trap above must run when the probe ends.
status=0
xvfb-run -a -s "-screen 0 1024x768x24" dbus-run-session -- "$probe" "$home/content-filters" || status=$?
exit "$status"
