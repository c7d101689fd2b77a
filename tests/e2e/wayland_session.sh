# Sourced after x_session.sh by the checks that run the launcher in a Wayland session: weston
# nested in the private X display, with or without its Xwayland, a program that holds the focus,
# and a settings file that points the launcher at a port nothing listens on.

# weston in the X display $DISPLAY (start_x_display no-wm), under $XDG_RUNTIME_DIR; exports
# WAYLAND_DISPLAY. `outer` keeps the X display weston runs in: keys, clicks and screenshots go there.
# With "xwayland", `xwayland` is weston's own X display, as DISPLAY is in a GNOME session.
start_weston() {  # start_weston [xwayland]
  outer=$DISPLAY
  local args=(--backend=x11-backend.so --socket=pelmoran-e2e --width=1920 --height=1080 --use-pixman
    --idle-time=0 --debug --logger-scopes=log,xwm-wm-x11 --log="$work/weston.log")
  [ "${1:-}" = xwayland ] && args+=(--xwayland)
  weston "${args[@]}" >/dev/null 2>&1 &
  pids+=($!)
  export WAYLAND_DISPLAY=pelmoran-e2e
  wait_for 100 test -S "$XDG_RUNTIME_DIR/$WAYLAND_DISPLAY" || return 1
  [ "${1:-}" = xwayland ] || return 0
  wait_for 100 grep -q 'xserver listening on display' "$work/weston.log" || return 1
  xwayland=$(sed -n 's/.*xserver listening on display \(:[0-9]*\).*/\1/p' "$work/weston.log" | tail -1)
}

# weston's log has its X window manager's events too.
# What weston shows, from its debug stream: one view of that place and size on an output.
compositor_shows() {  # compositor_shows <x> <y> <width> <height>
  timeout 20 weston-debug scene-graph 2>/dev/null |
    grep -A3 -F "position: ($1, $2) -> ($(($1 + $3)), $(($2 + $4)))" | grep -q 'outputs: [0-9]'
}

# A top-level window titled Pelmoran that process <pid> shows as a Wayland client (an X client's
# windows are Xwayland's).
compositor_shows_client() {  # compositor_shows_client <pid>
  timeout 20 weston-debug scene-graph 2>/dev/null | grep -q "role xdg_toplevel, PID $1, .*top-level window 'Pelmoran'"
}

# settings.json with api_url at a loopback port that was free a moment ago and that nobody listens on.
point_at_closed_port() {
  local port
  port=$(/usr/bin/python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
  mkdir -p "$XDG_CONFIG_HOME/com.pelmoran.launcher"
  printf '{"api_url": "http://127.0.0.1:%s"}' "$port" >"$XDG_CONFIG_HOME/com.pelmoran.launcher/settings.json"
}

# The focused program (tests/e2e/focus_holder.py) with <env...> added; what it hears goes to
# $work/holder.log. Fails when it is not up within the wait.
start_focus_holder() {  # start_focus_holder [NAME=value...]
  : >"$work/holder.log"
  env "$@" /usr/bin/python3 tests/e2e/focus_holder.py "$work/holder.log" 2>"$work/holder.err" &
  pids+=($!)
  wait_for 100 grep -q '^up ' "$work/holder.log"
}
holder_focused() { [ "$(grep '^focus ' "$work/holder.log" | tail -1)" = "focus in" ]; }
holder_heard() { grep -qx "$1" "$work/holder.log"; }  # holder_heard <line>
holder_lines() { wc -l <"$work/holder.log"; }
holder_heard_since() { tail -n +"$(($1 + 1))" "$work/holder.log" | grep -qx "$2"; }  # <lines before> <line>
# Keys as the player types them: into weston's window, which hands them to the focused client.
type_into_session() { DISPLAY=$outer xdotool type --delay 80 "$1"; }
# weston moves its pointer by the outer pointer's steps from where it last saw it, and may start
# out of step with it (a move it handles before its first repaint is lost). Pushed into two
# opposite corners, both pointers stop at the same edges whatever the offset was.
align_session_pointer() {
  local w h
  read -r w h < <(DISPLAY=$outer xwininfo -root | awk '/^ *Width:/ {w = $NF} /^ *Height:/ {h = $NF} END {print w, h}')
  DISPLAY=$outer xdotool mousemove $((w - 1)) $((h - 1)) mousemove 0 0
}
# The pointer comes to <x> <y> from elsewhere: a motion weston sees, and repaints for.
point_session_at() { DISPLAY=$outer xdotool mousemove "$(($1 - 40))" "$(($2 - 40))" sleep 0.2 mousemove "$1" "$2"; }
click_session() { DISPLAY=$outer xdotool click 1; }
# The pointer, nudged by a pixel at <x> <y>, moves over the focused program there: what lies
# above it lets the pointer through. Xwayland hands a window's input shape to weston with its next
# frame, which a loaded machine may draw a moment after the window shows.
pointer_reaches_holder() {  # pointer_reaches_holder <x> <y>
  local before
  before=$(holder_lines)
  DISPLAY=$outer xdotool mousemove "$(($1 + 1))" "$2" sleep 0.1 mousemove "$1" "$2" sleep 0.1
  holder_heard_since "$before" "motion $1 $2"
}
