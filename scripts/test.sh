#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test suite: the native tree built with
# GCC and every test of it (the end-to-end scripts too), the native tree again built with Clang
# under AddressSanitizer and UndefinedBehaviorSanitizer and its tests but the end-to-end scripts,
# the page's tests, the local platform's tests and the linters. A suite that fails does not stop
# the others. Ends with the failed tests' own output, then one table of every suite's verdict; the
# exit status is non-zero when any suite failed or could not run.
set -uo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
jobs=$(nproc)
logs=$(mktemp -d)
trap 'rm -rf "$logs"' EXIT

suites=()
failed_builds=()
verdicts=()
details=()
times=()
# Runs one suite, its output shown as it comes and kept for the table: suite <name> <command...>.
# The command's last line on fd 5 (suite_detail) is the table's detail.
suite() {
  local name=$1 start=$SECONDS status
  shift
  echo "==> $name: $*"
  : >"$logs/detail"
  "$@" 5>"$logs/detail"
  status=$?
  suites+=("$name")
  times+=("$((SECONDS - start)) s")
  details+=("$(tail -n 1 "$logs/detail")")
  if ((status == 0)); then verdicts+=(passed); else verdicts+=(FAILED); echo "FAILED: $name"; fi
  return $status
}
not_run() {  # not_run <name> <why>
  suites+=("$1")
  verdicts+=("not run")
  details+=("$2")
  times+=("")
}
detail() { echo "$*" >&5; }

# The failed tests of a ctest run, for the table: "2 of 660 failed: a, b".
ctest_suite() {  # ctest_suite <build dir> <ctest options...>
  local dir=$1 status
  shift
  ctest --test-dir "$dir" --output-on-failure -j"$jobs" "$@" 2>&1 | tee "$logs/ctest"
  status=${PIPESTATUS[0]}
  local summary failed
  summary=$(grep -E '^[0-9]+% tests passed, [0-9]+ tests? failed out of [0-9]+' "$logs/ctest" | tail -n 1)
  if ((status == 0)); then
    detail "${summary:-no summary from ctest}"
    return 0
  fi
  failed_builds+=("$dir")
  # ctest's own list names each with its reason ("(Failed)", "(Timeout)", "(SEGFAULT)"): a test
  # that timed out after printing its success is told apart from one that failed.
  failed=$(sed -n '/^The following tests FAILED:/,/^Errors while running CTest/s/^[[:space:]]*[0-9]* - //p' "$logs/ctest" |
    paste -sd, - | sed 's/,/, /g')
  [ -n "$failed" ] ||
    failed=$(sed 's/^[0-9]*://' "$dir/Testing/Temporary/LastTestsFailed.log" 2>/dev/null | paste -sd, - | sed 's/,/, /g')
  detail "${summary:-ctest failed}${failed:+: $failed}"
  return 1
}

# Both builds stop on any warning (PELMORAN_WARNINGS_AS_ERRORS): the tree builds warning-free.
build_gcc() {
  # The compiler CMake finds by default (g++ on Debian).
  cmake -S . -B build -G Ninja -DPELMORAN_DEVELOPMENT_BUILD=ON -DPELMORAN_WARNINGS_AS_ERRORS=ON &&
    cmake --build build -j"$jobs"
}
# The native logic under the sanitizers, built by Clang: the windows and browsers of the
# end-to-end scripts are left to the GCC build, and so are the layer checks, which read that
# build's objects.
build_clang() {
  cmake -S . -B build-clang -G Ninja -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
    -DPELMORAN_SANITIZE=ON -DPELMORAN_BUILD_WEB=OFF -DPELMORAN_DEVELOPMENT_BUILD=ON -DPELMORAN_WARNINGS_AS_ERRORS=ON &&
    cmake --build build-clang -j"$jobs" --target base_tests ports_tests config_tests shell_tests core_tests \
      games_tests sdk_runtime_tests ticket_tests discord_tests updater_tests host_tests platform_crosscheck_tests \
      pelmoran-fake-game
}

vitest_suite() {
  (cd web && NO_COLOR=1 npx vitest run) 2>&1 | tee "$logs/vitest"
  local status=${PIPESTATUS[0]}
  local files
  files=$(grep -E '^ *FAIL ' "$logs/vitest" | sed -E 's/^ *FAIL +//' | sort -u | head -n 5 |
    paste -sd';' - | sed 's/;/; /g')
  detail "$(grep -E '^ +Tests +' "$logs/vitest" | tail -n 1 | sed -E 's/^ +Tests +//')${files:+: $files}"
  return "$status"
}

platform_suite() {
  (cd devplatform && npm test --silent) 2>&1 | tee "$logs/platform"
  local status=${PIPESTATUS[0]}
  local pass fail names
  pass=$(sed -n 's/^# pass //p' "$logs/platform" | tail -n 1)
  fail=$(sed -n 's/^# fail //p' "$logs/platform" | tail -n 1)
  names=$(sed -n 's/^ *not ok [0-9]* - //p' "$logs/platform" | head -n 5 | paste -sd';' - | sed 's/;/; /g')
  detail "${pass:-?} passed, ${fail:-?} failed${names:+: $names}"
  return "$status"
}

lint_suite() {
  bash scripts/lint.sh 2>&1 | tee "$logs/lint"
  local status=${PIPESTATUS[0]}
  detail "$(grep -E '^lint: (FAILED|all checks passed)' "$logs/lint" | tail -n 1 | sed 's/^lint: //')"
  return "$status"
}

suite "setup (Debian packages, npm ci)" bash scripts/setup.sh

# The native tree with GCC: every C++ test and the end-to-end scripts (real launcher windows under
# Xvfb, Chromium). Those that need a display, a session bus or a keyring start their own.
if suite "build, GCC" build_gcc; then
  suite "ctest, GCC (with the end-to-end scripts)" ctest_suite build
else
  not_run "ctest, GCC (with the end-to-end scripts)" "the GCC build failed"
fi

if suite "build, Clang with the sanitizers" build_clang; then
  suite "ctest, Clang with the sanitizers" ctest_suite build-clang -LE 'e2e|layers'
else
  not_run "ctest, Clang with the sanitizers" "the Clang build failed"
fi

suite "page tests (vitest)" vitest_suite
if [ -f devplatform/package.json ]; then
  suite "local platform tests (node --test)" platform_suite
fi

# Linters and the formatters' checks (clang-tidy reads the GCC build's compile database).
suite "lint" lint_suite

# The failed tests' own output once more, where a shortened log still shows it.
for dir in "${failed_builds[@]}"; do
  bash scripts/failed_test_output.sh "$dir"
done

passed=0
failed=0
echo
echo "==== Every suite's verdict"
for i in "${!suites[@]}"; do
  printf '%-44s %-8s %7s  %s\n' "${suites[i]}" "${verdicts[i]}" "${times[i]}" "${details[i]}"
  if [ "${verdicts[i]}" = passed ]; then passed=$((passed + 1)); else failed=$((failed + 1)); fi
done
echo "suites: $passed passed, $failed failed"
((failed == 0))
