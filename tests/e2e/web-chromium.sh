#!/usr/bin/env bash
# Runs one Chromium check of the built front end (against the local platform where it needs one):
#   web-chromium.sh <name>   runs web/e2e/<name>.e2e.mjs
# with the browser preview's build that the build put in build/web-preview (it builds nothing
# itself); screenshots go to build/screenshots.
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
build="${PELMORAN_BUILD_DIR:-$root/build}"
script="$root/web/e2e/${1:?usage: web-chromium.sh <name>}.e2e.mjs"
[ -f "$script" ] || { echo "no $script" >&2; exit 1; }
for dir in "$root/web/node_modules" "$root/devplatform/node_modules"; do
  [ -d "$dir" ] || { echo "missing $dir (run scripts/setup.sh)" >&2; exit 1; }
done
[ -f "$build/web-preview/index.html" ] || { echo "no front end in $build/web-preview (run cmake --build build)" >&2; exit 1; }
cd "$root/web"
exec node "$script" "$build/web-preview" "$build/screenshots"
