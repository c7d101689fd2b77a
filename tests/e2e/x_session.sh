# Sourced by the checks that open real windows: counted checks and waits, a private X display with
# a window manager, and a temporary home. The sourcing script keeps `pids` and kills them on exit.

failures=0
passes=0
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
wait_for() {  # wait_for <tries of 0.2 s> <command...>
  local tries=$1
  shift
  for _ in $(seq "$tries"); do "$@" >/dev/null 2>&1 && return 0; sleep 0.2; done
  return 1
}

# Xvfb on the first free display from <first number> on, then openbox; fails when the server does
# not come up within 20 s. Several checks run side by side, so each starts from its own number.
start_x_display() {  # start_x_display <first number>
  local n=$1
  while [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ]; do n=$((n + 1)); done
  export DISPLAY=":$n"
  Xvfb "$DISPLAY" -screen 0 1920x1080x24 -nolisten tcp >/dev/null 2>&1 &
  pids+=($!)
  wait_for 100 xdpyinfo || return 1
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
