#!/usr/bin/env bash
# The page's retained heap over a long active run against the local platform (screens, messages
# both ways, sign-out and in every fifth round), after a forced collection at the start, every few
# minutes and at the end, with the slope in MB per hour (target under 5 MB an hour):
#   bench/page_memory.sh [minutes, default 35]
# Needs the browser preview's build in build/web-preview (cmake --build build).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
exec node "$root/bench/page_memory.mjs" --minutes "${1:-35}" --sample 3 "${PELMORAN_BUILD_DIR:-$root/build}/web-preview"
