#!/usr/bin/env bash
# The run command's own rules, on a throwaway copy of the clone whose set-up is a stand-in (no
# build, no platform, no launcher): an option it does not know stops it with the usage before it
# does anything; a second run beside a first one stops with one line naming the first, touching
# none of its logs or settings; once the first has gone, killed or not, a run starts again. Then
# a whole run with the real local platform and a stand-in launcher, killed outright (SIGKILL):
# the next run stops the platform and the launcher it left, says so, and runs alone.
set -euo pipefail
cd "$(dirname "$0")/../.."
root=$(pwd)

work=$(mktemp -d /tmp/pelmoran-run-command.XXXXXX)
stand_ins=()
cleanup() {
  local p
  for p in "${stand_ins[@]}"; do kill "$p" 2>/dev/null || true; done
  for p in $(platforms) $(launchers); do kill -KILL "$p" 2>/dev/null || true; done
  # A killed launcher's web engine helpers may still write their caches for a moment.
  rm -rf "$work" 2>/dev/null || { sleep 1 && rm -rf "$work"; } || true
}
trap cleanup EXIT

failures=0
check() {  # check <what> <command...>
  local what=$1
  shift
  if "$@"; then echo "ok: $what"; else echo "FAILED: $what"; failures=$((failures + 1)); fi
}
wait_for() {  # wait_for <tenths of a second> <command...>: only a hang reaches the bound
  local n=$1
  shift
  for _ in $(seq "$n"); do "$@" && return 0; sleep 0.1; done
  "$@"
}

# The clone: the run command itself and a set-up that says it ran, then ends (fail) or waits until
# it is killed (block), as STAND_IN says.
clone=$work/clone
mkdir -p "$clone/scripts"
cp scripts/run.sh "$clone/scripts/run.sh"
cat >"$clone/scripts/setup.sh" <<'EOF'
#!/usr/bin/env bash
echo "$$" >>"$(dirname "$0")/../setup-runs"
echo "the stand-in set-up of process $$"
[ "${STAND_IN:-fail}" = block ] && exec sleep infinity
[ "${STAND_IN:-fail}" = ok ] && exit 0
exit 1
EOF
export XDG_CONFIG_HOME=$work/config
mkdir -p "$XDG_CONFIG_HOME/com.pelmoran.launcher"
echo '{"api_url": "http://127.0.0.1:9"}' >"$XDG_CONFIG_HOME/com.pelmoran.launcher/settings.json"
runs() { [ -f "$clone/setup-runs" ] && wc -l <"$clone/setup-runs" || echo 0; }
# The local platforms serving this clone's state file, and the stand-in launchers alive.
platforms() {
  local p
  for p in $(pgrep -f 'devplatform/server.mjs .*--state build/run/platform-state.json' || true); do
    [ "$(readlink "/proc/$p/cwd" 2>/dev/null)" = "$clone" ] && echo "$p"
  done
  return 0
}
launchers() {
  local p
  [ -f "$clone/launcher-runs" ] || return 0
  while read -r p; do kill -0 "$p" 2>/dev/null && echo "$p"; done <"$clone/launcher-runs"
  return 0
}

# Options it does not know, however they are spelt, stop it with the usage and exit code 2, before
# anything is made or set up.
for bad in --frseh -f frseh --port=8857x; do
  rc=0
  bash "$clone/scripts/run.sh" --port 8857 "$bad" >"$work/out" 2>"$work/err" || rc=$?
  if [ "$bad" = --port=8857x ]; then
    check "$bad: one line" grep -qx 'run: --port needs a port number from 1 to 65535' "$work/err"
  else
    check "$bad: named as unknown" grep -qx "run: unknown option $bad" "$work/err"
    check "$bad: with the usage" grep -q '^  bash scripts/run.sh \[--port N\] \[--fresh\]' "$work/err"
  fi
  check "$bad: exit code 2" test "$rc" = 2
  check "$bad: nothing made" test ! -e "$clone/build"
  check "$bad: nothing set up" test "$(runs)" = 0
done
# What it hands the launcher is taken: the run goes on to the set-up (which fails here).
rc=0
bash "$clone/scripts/run.sh" --minimized 'pelmoran://auth/callback?code=x' >"$work/out" 2>"$work/err" || rc=$?
check "--minimized and a pelmoran:// link are taken" grep -q '^run: the set-up failed' "$work/err"
check "--minimized and a pelmoran:// link: the set-up ran" test "$(runs)" = 1

# A first run, held in its set-up.
STAND_IN=block bash "$clone/scripts/run.sh" --port 8857 >"$work/first.out" 2>"$work/first.err" &
first=$!
in_setup() { [ "$(runs)" = 2 ] && grep -qx "the stand-in set-up of process $(tail -n1 "$clone/setup-runs")" "$clone/build/run/setup.log"; }
check "the first run is in its set-up" wait_for 300 in_setup
stand_ins+=("$(tail -n1 "$clone/setup-runs")")
# What the first run has written by now, and what an earlier run left in the other logs.
echo "the first run's platform" >"$clone/build/run/platform.log"
echo "the first run's launcher" >"$clone/build/run/launcher.log"
before=$(cd "$clone/build/run" && sha256sum setup.log platform.log launcher.log && ls -l --time-style=+%s.%N)
settings_before=$(sha256sum "$XDG_CONFIG_HOME/com.pelmoran.launcher/settings.json")

rc=0
bash "$clone/scripts/run.sh" --port 8858 >"$work/second.out" 2>"$work/second.err" || rc=$?
check "the second run: exit code 1" test "$rc" = 1
check "the second run: nothing on standard output" test ! -s "$work/second.out"
check "the second run: one line" test "$(wc -l <"$work/second.err")" = 1
check "the second run: names the first and how to stop it" grep -qx \
  "run: a run from this clone is already going (process $first, setting up and building); stop it first (Ctrl+C in its terminal, or kill $first), then start again" \
  "$work/second.err"
check "the second run: no set-up of its own" test "$(runs)" = 2
check "the second run: the first's logs as they were" \
  test "$(cd "$clone/build/run" && sha256sum setup.log platform.log launcher.log && ls -l --time-style=+%s.%N)" = "$before"
check "the second run: the settings as they were" \
  test "$(sha256sum "$XDG_CONFIG_HOME/com.pelmoran.launcher/settings.json")" = "$settings_before"
check "the first run goes on" kill -0 "$first"

# The first run killed outright: what it started may live on, but holds no lock.
kill -KILL "$first"
wait "$first" 2>/dev/null || true
check "the first run's set-up lives on" kill -0 "${stand_ins[0]}"
rc=0
bash "$clone/scripts/run.sh" --port 8858 >"$work/third.out" 2>"$work/third.err" || rc=$?
check "a run after it starts: its set-up ran" test "$(runs)" = 3
check "a run after it starts: and failed there" grep -q '^run: the set-up failed' "$work/third.err"

# A whole run: the set-up and the build stand in (a cmake that does nothing), the platform is the
# real one on this clone's state file, the launcher a stand-in that stays until it is stopped.
ln -s "$root/devplatform" "$clone/devplatform"
mkdir -p "$work/bin" "$clone/build"
printf '#!/bin/sh\nexit 0\n' >"$work/bin/cmake"
cat >"$clone/build/pelmoran-launcher" <<'LAUNCHER'
#!/usr/bin/env bash
echo "$$" >>"$(dirname "$0")/../launcher-runs"
echo "tray: no tray host shows the icon"
exec sleep infinity
LAUNCHER
chmod +x "$work/bin/cmake" "$clone/build/pelmoran-launcher"
whole_run() {  # whole_run <name>: in the background, its pid in $run_pid
  STAND_IN=ok PATH="$work/bin:$PATH" DISPLAY=:stand-in bash "$clone/scripts/run.sh" >"$work/$1.out" 2>"$work/$1.err" &
  run_pid=$!
}
started() { grep -q '^Stop: ' "$work/$1.out"; }
whole_run killed
check "a whole run starts the platform and the launcher" wait_for 600 started killed
check "a warm build is not called the first" grep -qx 'Building the launcher\.\.\.' "$work/killed.out"
old_platform=$(platforms)
old_launcher=$(launchers)
kill -KILL "$run_pid"
wait "$run_pid" 2>/dev/null || true
check "killed outright, its platform lives on" test -n "$old_platform" -a "$(platforms)" = "$old_platform"
check "killed outright, its launcher lives on" test -n "$old_launcher" -a "$(launchers)" = "$old_launcher"

whole_run after
check "the next run starts" wait_for 600 started after
check "the next run: one platform on the state file, its own" \
  test "$(platforms | wc -l)" = 1 -a "$(platforms)" != "$old_platform"
check "the next run: one launcher, its own" \
  test "$(launchers | wc -l)" = 1 -a "$(launchers)" != "$old_launcher"
check "the next run: the terminal told what it stopped" grep -qx \
  "An earlier run of this clone was ended without stopping what it started: stopped its platform (process $old_platform), launcher (process $old_launcher)." \
  "$work/after.out"
check "the next run: nothing on standard error" test ! -s "$work/after.err"
kill -TERM "$run_pid"
wait "$run_pid" 2>/dev/null || true
gone() { [ -z "$(platforms)" ] && [ -z "$(launchers)" ]; }
check "a run that ends stops what it started" wait_for 100 gone
check "and leaves no list of processes behind" test ! -e "$clone/build/run/run-processes"

if ((failures)); then
  echo "run-command: $failures check(s) failed"
  exit 1
fi
echo "run-command: all checks passed"
