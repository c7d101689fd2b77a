#!/usr/bin/env bash
# Start-up side by side: the launcher, and WebKitGTK's MiniBrowser showing the same built page
# (the build's web-dist, served on loopback), in turns on one Xvfb screen without a window
# manager, each run with an empty home (the launcher's settings name only a platform address where
# nothing answers). MiniBrowser runs twice: as shipped (accelerated
# compositing), and rendering in its own process as the launcher does on a screen without a
# compositing manager (WEBKIT_DISABLE_COMPOSITING_MODE=1). Figures per program, the median of the runs:
#   - time from exec until the sign-in screen is on the screen (its orange button, found by
#     pelmoran-paint-timer polling the screen);
#   - total PSS of the program's process tree 5 s later, at rest.
# Targets: start-up <= 1.2x and memory <= 1.05x MiniBrowser's.
#
#   bench/startup.sh [build folder] [runs per program, default 3]
set -euo pipefail
BENCH_DIR=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
BUILD_DIR=$(cd "${1:-$BENCH_DIR/../build}" && pwd)
RUNS=${2:-3}
LAUNCHER=$BUILD_DIR/pelmoran-launcher
TIMER=$BUILD_DIR/bench/pelmoran-paint-timer
PAGE=$BUILD_DIR/web-dist
MINIBROWSER=${MINIBROWSER:-/usr/lib/x86_64-linux-gnu/webkit2gtk-4.1/MiniBrowser}
for f in "$LAUNCHER" "$TIMER"; do
  [ -x "$f" ] || { echo "build it first: cmake --build $BUILD_DIR --target $(basename "$f")" >&2; exit 2; }
done
[ -f "$PAGE/index.html" ] || { echo "no built page in $PAGE" >&2; exit 2; }
[ -x "$MINIBROWSER" ] || { echo "MiniBrowser not found at $MINIBROWSER (Debian ships it in libwebkit2gtk-4.1-0)" >&2; exit 2; }

if [ -z "${PELMORAN_BENCH_IN_BUS:-}" ]; then
  PELMORAN_BENCH_IN_BUS=1 exec dbus-run-session -- bash "$0" "$@"
fi

WORK=$(mktemp -d /tmp/pelmoran-bench-startup.XXXXXX)
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$WORK"
}
trap cleanup EXIT

n=190
while [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ]; do n=$((n + 1)); done
export DISPLAY=":$n"
Xvfb "$DISPLAY" -screen 0 1920x1080x24 -nolisten tcp >/dev/null 2>&1 &
pids+=($!)
for _ in $(seq 100); do xdpyinfo >/dev/null 2>&1 && break; sleep 0.1; done
export LIBGL_ALWAYS_SOFTWARE=1 NO_AT_BRIDGE=1

# The launcher's platform address: a loopback port this script holds bound without listening, so
# that its requests are refused at once and no other program can take the port meanwhile.
python3 -c 'import signal, socket
s = socket.socket()
s.bind(("127.0.0.1", 0))
print(s.getsockname()[1], flush=True)
signal.pause()' >"$WORK/quiet-port" &
pids+=($!)
for _ in $(seq 100); do grep -q '^[0-9][0-9]*$' "$WORK/quiet-port" && break; sleep 0.1; done
QUIET_API="http://127.0.0.1:$(cat "$WORK/quiet-port")"

PORT=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')
python3 -m http.server --bind 127.0.0.1 --directory "$PAGE" "$PORT" >/dev/null 2>&1 &
pids+=($!)
for _ in $(seq 100); do curl -fs "http://127.0.0.1:$PORT/index.html" >/dev/null && break; sleep 0.1; done

descendants() {  # the process and everything below it
  echo "$1"
  local child
  for child in $(pgrep -P "$1"); do descendants "$child"; done
}
tree_pss_kib() {
  local total=0 p kib
  for p in $(descendants "$1"); do
    kib=$(awk '/^Pss:/ {print $2}' "/proc/$p/smaps_rollup" 2>/dev/null || echo 0)
    total=$((total + ${kib:-0}))
  done
  echo "$total"
}
end_tree() {
  local all
  all=$(descendants "$1")
  kill $all 2>/dev/null || true
  for _ in $(seq 50); do kill -0 $all 2>/dev/null || return 0; sleep 0.1; done
  kill -9 $all 2>/dev/null || true
}

# run_once <name> <program> [args...]: prints "<ms> <kib>"
run_once() {
  local name=$1 home
  shift
  home=$WORK/$name-home
  rm -rf "$home"
  mkdir -p "$home/run" "$home/.config/com.pelmoran.launcher" && chmod 700 "$home/run"
  printf '{"api_url": "%s"}' "$QUIET_API" >"$home/.config/com.pelmoran.launcher/settings.json"
  (
    export HOME=$home XDG_CONFIG_HOME=$home/.config XDG_DATA_HOME=$home/.local/share
    export XDG_CACHE_HOME=$home/.cache XDG_RUNTIME_DIR=$home/run
    "$TIMER" E5732E 12 8000 60 -- "$@" >"$WORK/timer.out" 2>/dev/null
  )
  local pid ms
  pid=$(awk '/^pid/ {print $2}' "$WORK/timer.out")
  ms=$(awk '/^painted_ms/ {print $2}' "$WORK/timer.out")
  sleep 5
  local kib
  kib=$(tree_pss_kib "$pid")
  [ -n "${SHOT:-}" ] && import -window root "$SHOT-$name.png"
  end_tree "$pid"
  echo "$ms $kib"
}

median() { sort -n | awk '{v[NR] = $1} END {print v[int((NR + 1) / 2)]}'; }

: >"$WORK/launcher" >"$WORK/minibrowser" >"$WORK/minibrowser-cpu"
for i in $(seq "$RUNS"); do
  run_once launcher "$LAUNCHER" >>"$WORK/launcher"
  run_once minibrowser "$MINIBROWSER" "http://127.0.0.1:$PORT/index.html" >>"$WORK/minibrowser"
  run_once minibrowser-cpu env WEBKIT_DISABLE_COMPOSITING_MODE=1 "$MINIBROWSER" "http://127.0.0.1:$PORT/index.html" \
    >>"$WORK/minibrowser-cpu"
done
for who in launcher minibrowser minibrowser-cpu; do
  if grep -q timeout "$WORK/$who"; then echo "$who: the sign-in screen did not appear within 60 s" >&2; exit 1; fi
  echo "$who runs (ms, PSS KiB): $(tr '\n' ';' <"$WORK/$who")"
done
median_of() { awk "{print \$$2}" "$WORK/$1" | median; }
l_ms=$(median_of launcher 1)
l_kib=$(median_of launcher 2)
for who in minibrowser minibrowser-cpu; do
  m_ms=$(median_of "$who" 1)
  m_kib=$(median_of "$who" 2)
  printf 'start-up to the sign-in screen: launcher %d ms, %s %d ms, ratio %s (target <= 1.2)\n' \
    "$l_ms" "$who" "$m_ms" "$(echo "scale=3; $l_ms / $m_ms" | bc -l)"
  printf 'PSS of the process tree at rest: launcher %d MiB, %s %d MiB, ratio %s (target <= 1.05)\n' \
    "$((l_kib / 1024))" "$who" "$((m_kib / 1024))" "$(echo "scale=3; $l_kib / $m_kib" | bc -l)"
done
echo "machine: $(nproc) cores, load average $(cut -d' ' -f1-3 /proc/loadavg)"
