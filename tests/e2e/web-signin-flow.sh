#!/usr/bin/env bash
# Signs in to the local platform through the built front end in Chromium and walks the main
# screens; leaves build/screenshots/signin-home-chromium.png and signin-game-chromium.png.
# Uses the front end that the build put in build/web-dist; builds nothing itself.
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
build="${PELMORAN_BUILD_DIR:-$root/build}"
for dir in "$root/web/node_modules" "$root/devplatform/node_modules"; do
  [ -d "$dir" ] || { echo "missing $dir (run scripts/setup.sh)" >&2; exit 1; }
done
[ -f "$build/web-dist/index.html" ] || { echo "no front end in $build/web-dist (run cmake --build build)" >&2; exit 1; }
cd "$root/web"
exec node e2e/signin-flow.e2e.mjs "$build/web-dist" "$build/screenshots"
