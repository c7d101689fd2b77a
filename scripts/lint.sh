#!/usr/bin/env bash
# The linters and the formatters' checks. Each failure names its file and line and the check ends
# with the names of the failed steps.
#   ESLint and Prettier --check over web/ and devplatform/, clang-format over every native source:
#     fast, always whole.
#   clang-tidy over the C and C++ files, headers too, changed since the last integration: since the
#     newest merge on the first-parent line below the merges at the tip (a wave of merges counts
#     whole, with what was committed between it and the wave before), or with no merge there, all
#     of them. A header is analysed as a file of its own. A file that clang cannot compile is a
#     failure: nothing of it would be analysed. The analyser takes from seconds to a minute a
#     file, more than all the rest together; every changed file is analysed, however many (a
#     large change makes a longer lint, never a partial one). LINT_TIDY_BASE=<rev> lints what
#     changed since that revision, LINT_TIDY_ALL=1 everything (about 30 minutes for 400 files on 4
#     loaded cores).
# clang-tidy reads build/compile_commands.json, so it runs after the build (scripts/test.sh).
set -uo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)
failed=()

step() {
  local name=$1
  shift
  echo "--> $name"
  if ! "$@"; then failed+=("$name"); echo "lint: $name failed"; fi
}

for dir in web devplatform; do
  step "eslint $dir" bash -c "cd '$dir' && npx --no-install eslint --max-warnings 0 ."
  step "prettier $dir" bash -c "cd '$dir' && npx --no-install prettier --check --log-level warn . ||
    { echo 'lint: the files above are not as Prettier writes them; scripts/format.sh rewrites them'; exit 1; }"
done

clang_format_check() {
  git ls-files -z -- '*.c' '*.cpp' '*.h' | xargs -0 -r -n 50 -P "$jobs" clang-format --dry-run -Werror ||
    { echo "lint: clang-format would change the lines above; scripts/format.sh rewrites them"; return 1; }
}
step "clang-format" clang_format_check

# The revision the changed files are counted from: the newest merge below the tip's own merges.
tidy_base() {
  git rev-list --first-parent --parents HEAD | awk 'NF <= 2 { below_tip = 1; next } below_tip { print $1; exit }'
}

# The files clang-tidy looks at.
tidy_files() {
  local base
  if [ "${LINT_TIDY_ALL:-}" = 1 ]; then
    git ls-files -- '*.c' '*.cpp' '*.h'
    return
  fi
  base=${LINT_TIDY_BASE:-$(tidy_base)}
  if [ -z "$base" ]; then
    git ls-files -- '*.c' '*.cpp' '*.h'
  elif ! git rev-parse -q --verify "$base^{commit}" >/dev/null; then
    echo "lint: no revision $base to compare with" >&2
    return 1
  else
    git diff --name-only --diff-filter=d "$base" -- '*.c' '*.cpp' '*.h'
  fi
}

clang_tidy_check() {
  if [ ! -f build/compile_commands.json ]; then
    echo "lint: build/compile_commands.json is missing; configure the build first (cmake -S . -B build -G Ninja -DPELMORAN_DEVELOPMENT_BUILD=ON)"
    return 1
  fi
  local files
  files=$(tidy_files) || return 1
  if [ -z "$files" ]; then
    echo "clang-tidy: no native file changed"
    return 0
  fi
  echo "clang-tidy: $(echo "$files" | wc -l) files"
  echo "$files" | xargs -r -n 1 -P "$jobs" bash -c 'tidy_one "$1"' _
}

# One file; a header with the command of a source beside it, which clang-tidy finds itself. Its
# findings are errors (the config says so), and so is a file clang cannot compile: the analysis
# would see nothing of it. A header's command may be its own translation unit's, which carries
# GCC's -fkeep-inline-functions: clang only says it ignores it.
tidy_one() {
  local out
  out=$(clang-tidy -p build --quiet --extra-arg=-Wno-unknown-warning-option \
    --extra-arg=-Wno-ignored-optimization-argument "$1" 2>&1) && return 0
  grep -v -E '^[0-9]+ warnings? (and [0-9]+ errors? )?generated\.$' <<<"$out"
  if grep -q '\[clang-diagnostic-error\]$' <<<"$out"; then
    echo "lint: clang cannot compile $1, so clang-tidy cannot analyse it"
  else
    echo "lint: clang-tidy findings in $1"
  fi
  return 1
}
export -f tidy_one
step "clang-tidy" clang_tidy_check

if ((${#failed[@]})); then
  echo "lint: FAILED: ${failed[*]}"
  exit 1
fi
echo "lint: all checks passed"
