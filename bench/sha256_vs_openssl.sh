#!/usr/bin/env bash
# SHA-256 of one 1 GiB file: the engine's sha256_file against `openssl dgst -sha256`, same run,
# page cache warm, best of 3 each. Prints both times and the ratio ours/openssl (target <= 1.05).
#
# usage: bench/sha256_vs_openssl.sh [BUILD_DIR]   (default: build; needs target sha256_file_bench)
set -euo pipefail

build_dir=${1:-$(dirname "$0")/../build}
driver=$build_dir/bench/sha256_file_bench
[[ -x $driver ]] || { echo "missing $driver: cmake --build $build_dir --target sha256_file_bench" >&2; exit 2; }

work=$(mktemp -d "${TMPDIR:-/tmp}/pelmoran-sha-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT
file=$work/blob.bin
dd if=/dev/urandom of="$file" bs=16M count=64 status=none
cat "$file" > /dev/null  # warm the page cache

# Best wall time of 3 runs, in seconds.
best_of_3() {
  local best="" t start end
  for _ in 1 2 3; do
    start=$(date +%s.%N)
    "$@" > "$work/out"
    end=$(date +%s.%N)
    t=$(echo "$end - $start" | bc -l)
    if [[ -z $best ]] || (( $(echo "$t < $best" | bc -l) )); then best=$t; fi
  done
  echo "$best"
}

ours=$(best_of_3 "$driver" "$file")
ours_digest=$(cut -d' ' -f1 < "$work/out")
theirs=$(best_of_3 openssl dgst -sha256 -r "$file")
theirs_digest=$(cut -d' ' -f1 < "$work/out")

if [[ $ours_digest != "$theirs_digest" ]]; then
  echo "digests differ: ours $ours_digest, openssl $theirs_digest" >&2
  exit 1
fi
printf 'file: 1 GiB, digest %s\n' "$ours_digest"
printf 'sha256_file:        %.3f s\n' "$ours"
printf 'openssl dgst:       %.3f s\n' "$theirs"
printf 'ratio ours/openssl: %.3f\n' "$(echo "$ours / $theirs" | bc -l)"
