#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test suite.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
jobs=$(nproc)

bash scripts/setup.sh

cmake -S . -B build -G Ninja
cmake --build build -j"$jobs"

status=0
run() {
  echo "==> $*"
  if ! "$@"; then status=1; echo "FAILED: $*"; fi
}

# C++ tests. Those that need a display, a session bus or a keyring start their own.
run ctest --test-dir build --output-on-failure -j"$jobs"

# Page tests.
run bash -c "cd '$root/web' && npx vitest run"

# Local platform tests.
if [ -f devplatform/package.json ]; then
  run bash -c "cd '$root/devplatform' && npm test --silent"
fi

# End-to-end: the real launcher and Chromium against the local platform.
for suite in tests/e2e/*.sh; do
  [ -f "$suite" ] && run bash "$suite"
done

exit $status
