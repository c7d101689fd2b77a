#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test suite.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
jobs=$(nproc)

bash scripts/setup.sh

cmake -S . -B build -G Ninja -DPELMORAN_DEVELOPMENT_BUILD=ON
cmake --build build -j"$jobs"

status=0
failed_builds=()
run() {
  echo "==> $*"
  if ! "$@"; then status=1; echo "FAILED: $*"; fi
}
run_ctest() {
  local dir=$1
  shift
  echo "==> ctest --test-dir $dir $*"
  if ! ctest --test-dir "$dir" --output-on-failure -j"$jobs" "$@"; then
    status=1
    failed_builds+=("$dir")
    echo "FAILED: ctest --test-dir $dir $*"
  fi
}

# C++ tests and the end-to-end scripts (real launcher windows under Xvfb, Chromium). Those that
# need a display, a session bus or a keyring start their own.
run_ctest build

# The native logic again under AddressSanitizer and UndefinedBehaviorSanitizer (the windows and
# browsers of the end-to-end scripts are left to the plain build).
cmake -S . -B build-asan -G Ninja -DPELMORAN_DEVELOPMENT_BUILD=ON -DPELMORAN_SANITIZE=ON -DPELMORAN_BUILD_WEB=OFF
cmake --build build-asan -j"$jobs" --target base_tests ports_tests config_tests shell_tests core_tests games_tests \
  sdk_runtime_tests ticket_tests discord_tests updater_tests host_tests platform_crosscheck_tests pelmoran-fake-game
run_ctest build-asan -LE e2e

# Page tests.
run bash -c "cd '$root/web' && npx vitest run"

# Local platform tests.
if [ -f devplatform/package.json ]; then
  run bash -c "cd '$root/devplatform' && npm test --silent"
fi

# Linters and the formatters' checks (clang-tidy reads the build's compile database).
run bash scripts/lint.sh

# The failed tests' own output once more, at the end, where a shortened log still shows it.
for dir in "${failed_builds[@]}"; do
  bash scripts/failed_test_output.sh "$dir"
done

exit $status
