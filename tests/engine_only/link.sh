#!/usr/bin/env bash
# Builds tests/engine_only/main.cpp against the engine's own static libraries and their outside
# libraries, named one by one on the command line (nothing of the shell or the host; core inside
# --whole-archive, so that every object of it must link), then checks a manifest that the local
# platform signed.
#
#   link.sh CXX "FLAGS" SOURCE_DIR GENERATED_INCLUDE_DIR "LIBRARIES..."
set -euo pipefail
cxx=$1 flags=$2 source=$3 generated=$4 libraries=${5//;/ }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# shellcheck disable=SC2086  # the flag and library lists are meant to split into words
link=("$cxx" -std=c++20 $flags -I"$source" -I"$generated" "$source/tests/engine_only/main.cpp" $libraries -pthread
      -o "$work/engine-only")
echo "${link[*]}"
"${link[@]}"

cat > "$work/manifest.json" <<'JSON'
{"game": "demo-game", "branch": "stable", "build_id": "b-1", "version": "1.0.0", "executable": "bin/game",
 "args": [], "total_size": 3,
 "files": [{"path": "bin/game", "size": 3, "sha256": "2cf24dba5fb0a30e26e83b2ac5b9e29e1b161e5c1fa7425e73043362938b9824"}]}
JSON
node "$source/devplatform/tools/sign-manifest.mjs" "$work/manifest.json" > "$work/signed.json"
key=$(tr -d '\n' < "$source/devplatform/keys/DEVELOPMENT-ONLY-platform-ed25519.pub.b64url")
out=$("$work/engine-only" "$work/signed.json" "$key")
echo "$out"
[ "$out" = "demo-game 1.0.0 signed" ]
