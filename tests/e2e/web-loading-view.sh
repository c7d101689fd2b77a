#!/usr/bin/env bash
# Builds the web front end and checks its loading view in Chromium with the embedded fonts;
# leaves build/screenshots/loading-view-chromium.png.
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
cd "$root/web"
[ -d node_modules ] || npm ci --no-audit --no-fund
npm run --silent build -- --outDir "$root/build/web-e2e-dist" --emptyOutDir
node e2e/loading-view.e2e.mjs "$root/build/web-e2e-dist"
