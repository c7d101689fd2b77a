#!/usr/bin/env bash
# Rewrites the tree's layout: clang-format over the native sources, Prettier over the page and the
# local platform. scripts/lint.sh checks that nothing is left for this to do.
set -euo pipefail
cd "$(dirname "$0")/.."

git ls-files -z -- '*.c' '*.cpp' '*.h' | xargs -0 -r -n 50 -P "$(nproc)" clang-format -i
for dir in web devplatform; do
  (cd "$dir" && npx --no-install prettier --write --log-level warn .)
done
