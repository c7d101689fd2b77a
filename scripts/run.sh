#!/usr/bin/env bash
# Builds what the launcher needs and starts it against a local platform of its own on loopback.
#   bash scripts/run.sh [--port N] [--fresh] [--minimized] [pelmoran://link ...]
# The platform listens on 127.0.0.1:8787, or on a free port when another program holds 8787;
# with --port N on that port or not at all. It keeps accounts, sign-ins, wallets, friends and
# messages in build/run/platform-state.json between runs; --fresh starts them again from the seed.
# The launcher is started once the platform answers and is pointed at it (the api_url of its
# settings); --minimized and pelmoran:// links are handed to it. Without a display it runs under an
# Xvfb of its own. One run at a time from a clone. The terminal shows what a player needs; the rest
# goes to the logs under build/run/.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

usage() { sed -n '2,10s/^# \{0,1\}//p' "$0"; }

port=""
port_given=""
fresh=()
launcher_args=()
while (($#)); do
  case $1 in
    --port) port=${2-}; port_given=1; shift $(($# > 1 ? 2 : 1)) ;;
    --port=*) port=${1#--port=}; port_given=1; shift ;;
    --fresh) fresh=(--fresh); shift ;;
    -h | --help) usage; exit 0 ;;
    --minimized | pelmoran://*) launcher_args+=("$1"); shift ;;
    *) echo "run: unknown option $1" >&2; usage >&2; exit 2 ;;
  esac
done
if [ -n "$port_given" ] && { ! [[ $port =~ ^[0-9]+$ ]] || ((10#$port < 1 || 10#$port > 65535)); }; then
  echo "run: --port needs a port number from 1 to 65535" >&2
  exit 2
fi

logs=$root/build/run
mkdir -p "$logs"

# One run at a time from a clone: a second one would take the first's logs, settings and window.
# The lock lives on this script's descriptor 9, so it goes when the script ends, however it ends;
# what the run starts gets the descriptor closed (9>&-), so nothing left behind holds it.
# build/run/run-now says where the run holding it is, for a second run to tell.
exec 9>>"$logs/run.lock"
if ! flock -n 9; then
  other_pid="" other_where=""
  { read -r other_pid && read -r other_where; } <"$logs/run-now" 2>/dev/null || true
  if [ -n "$other_pid" ]; then
    echo "run: a run from this clone is already going (process $other_pid, $other_where); stop it first (Ctrl+C in its terminal, or kill $other_pid), then start again" >&2
  else
    echo "run: a run from this clone is already going; stop it first (Ctrl+C in its terminal), then start again" >&2
  fi
  exit 1
fi
say_where() {  # say_where <text>: where this run is, as a second run tells it
  printf '%s\n%s\n' "$$" "$1" >"$logs/run-now.tmp" && mv -f "$logs/run-now.tmp" "$logs/run-now"
}
say_where "setting up and building"
export NPM_CONFIG_UPDATE_NOTIFIER=false NPM_CONFIG_FUND=false

# What a run starts is written to build/run/run-processes with each process's start time, and
# taken out when the run ends. A run killed outright (SIGKILL) ends without that: its platform
# and launcher live on, the first writing the state file and the second holding the player's
# launcher. They are stopped here before anything else starts; a number that another process
# took since does not match its start time and is left alone.
processes=$logs/run-processes
started_at() {  # started_at <pid>: the process's start time (/proc/<pid>/stat, field 22)
  local stat
  stat=$(cat "/proc/$1/stat" 2>/dev/null) || return 1
  stat=${stat##*) }
  # shellcheck disable=SC2086 # the fields after the command name, split
  set -- $stat
  echo "${20}"
}
still_there() { [ "$(started_at "$1")" = "$2" ]; }
stop_left_behind() {
  [ -s "$processes" ] || return 0
  local what pid since left=() named=()
  while read -r what pid since; do
    still_there "$pid" "$since" || continue
    # The launcher leads a process group of its own, with its bus, keyring and web processes.
    if [ "$what" = launcher ]; then kill -TERM -- "-$pid" 2>/dev/null || true; else kill -TERM "$pid" 2>/dev/null || true; fi
    left+=("$pid $since")
    named+=("$what (process $pid)")
  done <"$processes"
  ((${#left[@]})) || { rm -f "$processes"; return 0; }
  local entry remaining
  for _ in $(seq 100); do
    remaining=()
    for entry in "${left[@]}"; do still_there "${entry%% *}" "${entry##* }" && remaining+=("$entry"); done
    ((${#remaining[@]})) || break
    sleep 0.1
  done
  for entry in "${remaining[@]}"; do kill -KILL "${entry%% *}" 2>/dev/null || true; done
  sleep 0.2
  for entry in "${remaining[@]}"; do
    if still_there "${entry%% *}" "${entry##* }"; then
      echo "run: process ${entry%% *}, left by an earlier run of this clone, cannot be stopped; stop it (kill -KILL ${entry%% *}), then start again" >&2
      exit 1
    fi
  done
  local list
  list=$(printf '%s, ' "${named[@]}")
  echo "An earlier run of this clone was ended without stopping what it started: stopped its ${list%, }."
  rm -f "$processes"
}
remember() {  # remember <what> <pid>
  echo "$1 $2 $(started_at "$2")" >>"$processes"
}
stop_left_behind

pids=()
launcher_pid=""
cleanup() {
  local p
  # The launcher runs in a process group of its own: its bus, keyring and web processes go with it.
  [ -n "$launcher_pid" ] && kill -TERM -- "-$launcher_pid" 2>/dev/null
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -f "$processes"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

fail_with_log() {  # fail_with_log <message> <log>
  echo "run: $1; the last lines of $2:" >&2
  tail -n 15 "$2" | sed 's/^/  /' >&2
  exit 1
}

echo "Setting up (log: build/run/setup.log)..."
bash scripts/setup.sh >"$logs/setup.log" 2>&1 9>&- || fail_with_log "the set-up failed" "$logs/setup.log"

# Only what runs here: the launcher with its page, the demo game and the SDK library that the
# platform serves. scripts/test.sh builds the tests and benchmarks as well.
if [ -x build/pelmoran-launcher ]; then
  echo "Building the launcher..."
else
  echo "Building the launcher (the first build takes several minutes)..."
fi
cmake -S . -B build -G Ninja -DPELMORAN_DEVELOPMENT_BUILD=ON >"$logs/configure.log" 2>&1 || fail_with_log "configuring failed" "$logs/configure.log"
if [ -t 1 ]; then
  cmake --build build -j"$(nproc)" --target pelmoran-run 9>&-
else
  cmake --build build -j"$(nproc)" --target pelmoran-run >"$logs/build.log" 2>&1 9>&- ||
    fail_with_log "the build failed" "$logs/build.log"
fi

# The platform prints its address once it listens; a taken port ends it with code 3, a saved
# state it cannot use with code 4 (before it listens, leaving the file as it is).
platform_log=$logs/platform.log
state_file=build/run/platform-state.json
start_platform() {  # start_platform <port>; sets origin
  node devplatform/server.mjs --host 127.0.0.1 --port "$1" --state "$state_file" "${fresh[@]}" --streams >"$platform_log" 2>&1 9>&- &
  platform_pid=$!
  remember platform "$platform_pid"
  origin=""
  local rc
  for _ in $(seq 600); do
    origin=$(sed -n 's/^Pelmoran local platform on \(http:[^ ]*\) .*/\1/p' "$platform_log")
    [ -n "$origin" ] && { pids+=("$platform_pid"); return 0; }
    if ! kill -0 "$platform_pid" 2>/dev/null; then
      rc=0
      wait "$platform_pid" || rc=$?
      return "$rc"
    fi
    sleep 0.1
  done
  kill "$platform_pid" 2>/dev/null || true
  fail_with_log "the local platform did not start within a minute" "$platform_log"
}
# A kept state that --fresh throws away takes the sign-ins the launcher kept with it.
kept_before=""
[ -e "$state_file" ] && kept_before=1
rc=0
start_platform "${port:-8787}" || rc=$?
if ((rc == 3)) && [ -z "$port" ]; then
  echo "Port 8787 is taken by another program: the local platform takes a free port instead."
  rc=0
  start_platform 0 || rc=$?
fi
if ((rc == 3)); then
  echo "run: port $port on 127.0.0.1 is taken by another program; choose another with --port N" >&2
  exit 1
fi
if ((rc == 4)); then
  echo "run: $(tail -n 1 "$platform_log")" >&2
  exit 1
fi
((rc == 0)) || fail_with_log "the local platform stopped (exit code $rc)" "$platform_log"
curl -fsS -o /dev/null --max-time 10 "$origin/v1/auth/providers" ||
  fail_with_log "the local platform at $origin does not answer" "$platform_log"
say_where "the platform on $origin"

# Point the launcher at this platform: the api_url of its settings, the rest left as it is.
settings_file=${XDG_CONFIG_HOME:-$HOME/.config}/com.pelmoran.launcher/settings.json
if ! pointed=$(node - "$settings_file" "$origin" <<'EOF'
const fs = require('node:fs');
const path = require('node:path');
const [file, origin] = process.argv.slice(2);
let settings = {};
if (fs.existsSync(file)) {
  try {
    if (!fs.statSync(file).isFile()) throw new Error('not a file');
    settings = JSON.parse(fs.readFileSync(file, 'utf8'));
  } catch {
    // The launcher reads such a file as the defaults: the default address is all it can use.
    if (origin === 'http://127.0.0.1:8787') process.exit(0);
    console.error(`run: ${file} cannot be read as settings, so the launcher would not use ${origin}; move it away or use --port 8787`);
    process.exit(1);
  }
}
const atIndex = Array.isArray(settings);  // the settings' array form: api_url comes first
const current = atIndex ? settings[0] : settings?.api_url;
if (current === origin || (current === undefined && origin === 'http://127.0.0.1:8787')) process.exit(0);
if (atIndex) settings[0] = origin;
else settings.api_url = origin;
fs.mkdirSync(path.dirname(file), { recursive: true });
const temp = `${file}.run-${process.pid}`;
fs.writeFileSync(temp, JSON.stringify(settings, null, 2) + '\n');
fs.renameSync(temp, file);
console.log(`The launcher's api_url is now ${origin} (it was ${current ?? 'the default'}).`);
EOF
); then
  exit 1
fi

launcher_log=$logs/launcher.log
display_note=""
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  # A free display number, chosen by the server itself.
  Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp 3>"$logs/xvfb.display" >"$logs/xvfb.log" 2>&1 9>&- &
  pids+=($!)
  remember Xvfb $!
  for _ in $(seq 100); do [ -s "$logs/xvfb.display" ] && break; sleep 0.1; done
  [ -s "$logs/xvfb.display" ] || fail_with_log "Xvfb did not start" "$logs/xvfb.log"
  export DISPLAY=":$(head -n1 "$logs/xvfb.display")"
  say_where "the platform on $origin, the launcher under Xvfb on $DISPLAY"
  display_note="No display found: the launcher runs under Xvfb on $DISPLAY (screenshot: DISPLAY=$DISPLAY import -window root shot.png)."
fi

echo
sed -n '/^Pelmoran local platform on /p; /^Accounts/,/^State: /{/^State: /!p}' "$platform_log"
if grep -q '^State: read from ' "$platform_log"; then
  echo "State: as the last run left it, in $state_file (bash scripts/run.sh --fresh starts afresh from the seed)."
elif [ -n "${fresh[*]}" ] && [ -n "$kept_before" ]; then
  echo "State: new from the seed as --fresh asked, kept in $state_file between runs; the earlier state is gone, and with it the launcher's sign-in: sign in again."
else
  echo "State: new from the seed, kept in $state_file between runs (bash scripts/run.sh --fresh starts afresh)."
fi
[ -n "$pointed" ] && echo "$pointed"
[ -n "$display_note" ] && echo "$display_note"
echo "Logs: build/run/launcher.log, build/run/platform.log (e-mail codes are printed there)."

# Without a desktop session there is no unlocked keyring, and the first stored sign-in would wait
# on a password prompt: give the launcher a session bus of its own with a keyring for this run.
rc=0
if [ -n "$display_note" ] && [ -z "${DBUS_SESSION_BUS_ADDRESS:-}" ]; then
  setsid dbus-run-session -- bash -c 'echo -n pelmoran-dev | gnome-keyring-daemon --unlock --components=secrets >/dev/null && exec ./build/pelmoran-launcher "$@"' \
    run "${launcher_args[@]}" >"$launcher_log" 2>&1 9>&- &
else
  setsid ./build/pelmoran-launcher "${launcher_args[@]}" >"$launcher_log" 2>&1 9>&- &
fi
launcher_pid=$!
remember launcher "$launcher_pid"
# The tray is named only where a tray host shows the launcher's icon: its log says so once it knows.
tray_said=""
for _ in $(seq 150); do
  tray_said=$(grep -m1 '^tray: ' "$launcher_log" 2>/dev/null || true)
  [ -n "$tray_said" ] && break
  kill -0 "$launcher_pid" 2>/dev/null || break
  sleep 0.1
done
if [ "$tray_said" = "tray: a tray host shows the icon" ]; then
  echo "Stop: Ctrl+C here, or «Выход» in the launcher's tray menu."
else
  echo "Stop: Ctrl+C here."
fi
echo
wait "$launcher_pid" || rc=$?
launcher_pid=""
if ((rc != 0)); then
  echo "The launcher ended with code $rc; the last lines of build/run/launcher.log:"
  tail -n 15 "$launcher_log" | sed 's/^/  /'
else
  echo "The launcher has ended."
fi
exit "$rc"
