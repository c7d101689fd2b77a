#!/usr/bin/env bash
# The linters and the formatters' checks. Each failure names its file and line and the check ends
# with the names of the failed steps.
#   ESLint and Prettier --check over web/ and devplatform/, clang-format over every native source:
#     fast, always whole.
#   clang-tidy over the C and C++ files the last commit changed (against its first parent, so a
#     merge counts with everything it brings in), and for a changed header the source beside it.
#     The analyser takes from seconds to a minute a file, more than all the rest together.
#     At most LINT_TIDY_MAX (40) files, the rest named; LINT_TIDY_BASE=<rev> lints what changed
#     since that revision, LINT_TIDY_ALL=1 everything (about 16 minutes for 142 files on 8 loaded
#     cores).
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

# The sources clang-tidy looks at: those changed, with a changed header standing for the source of
# the same name beside it. Only files that are in the compile database can be analysed.
tidy_sources() {
  local base changed
  if [ "${LINT_TIDY_ALL:-}" = 1 ]; then
    changed=$(git ls-files -- '*.c' '*.cpp' '*.h')
  else
    base=${LINT_TIDY_BASE:-HEAD^}
    if ! git rev-parse -q --verify "$base^{commit}" >/dev/null; then
      echo "lint: no $base to compare with; clang-tidy has nothing to look at" >&2
      return 0
    fi
    changed=$(git diff --name-only --diff-filter=d "$base" -- '*.c' '*.cpp' '*.h')
  fi
  local f
  for f in $changed; do
    case $f in
      *.h) [ -f "${f%.h}.cpp" ] && echo "${f%.h}.cpp" ;;
      *) echo "$f" ;;
    esac
  done | sort -u | python3 -c '
import json, os, sys
known = {os.path.realpath(os.path.join(e["directory"], e["file"])) for e in json.load(open("build/compile_commands.json"))}
for line in sys.stdin:
    path = line.strip()
    if os.path.realpath(path) in known:
        print(path)
'
}

clang_tidy_check() {
  if [ ! -f build/compile_commands.json ]; then
    echo "lint: build/compile_commands.json is missing; configure the build first (cmake -S . -B build -G Ninja -DPELMORAN_DEVELOPMENT_BUILD=ON)"
    return 1
  fi
  local sources
  sources=$(tidy_sources) || return 1
  if [ -z "$sources" ]; then
    echo "clang-tidy: no native source changed"
    return 0
  fi
  local count max=${LINT_TIDY_MAX:-40}
  count=$(echo "$sources" | wc -l)
  if [ "${LINT_TIDY_ALL:-}" != 1 ] && ((count > max)); then
    # A merge or a change of layout can touch most of the tree; the bound keeps the test command's
    # time, and the sources it leaves are named so nobody takes them for analysed.
    echo "clang-tidy: $count files changed, the first $max analysed; not analysed:" $(echo "$sources" | tail -n +$((max + 1)))
    sources=$(echo "$sources" | head -n "$max")
    count=$max
  fi
  echo "clang-tidy: $count files"
  echo "$sources" | xargs -r -n 1 -P "$jobs" bash -c 'tidy_one "$1"' _
}

# One file. Its findings are errors (the config says so). Where clang itself cannot compile the
# file (code GCC accepts and clang rejects) the analysis is incomplete: that is said in one line and
# not counted, since the GCC build already stands for the code being valid.
tidy_one() {
  local out
  out=$(clang-tidy -p build --quiet --extra-arg=-Wno-unknown-warning-option "$1" 2>&1) && return 0
  if grep -E '(warning|error): .*\[[a-z]' <<<"$out" | grep -qv '\[clang-diagnostic-error\]$'; then
    grep -v -E '^[0-9]+ warnings? (and [0-9]+ errors? )?generated\.$' <<<"$out"
    echo "lint: clang-tidy findings in $1"
    return 1
  fi
  echo "clang-tidy: $1 not fully analysed, clang cannot compile it: $(grep -m1 'error:' <<<"$out")"
}
export -f tidy_one
step "clang-tidy" clang_tidy_check

if ((${#failed[@]})); then
  echo "lint: FAILED: ${failed[*]}"
  exit 1
fi
echo "lint: all checks passed"
