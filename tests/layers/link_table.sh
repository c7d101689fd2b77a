#!/usr/bin/env bash
# Configures a throwaway build tree (no web build) only to have CMake write its graph of direct
# links, then compares docs/ARCHITECTURE.md's table with it.
#
#   link_table.sh CMAKE CXX_COMPILER SOURCE_DIR
set -euo pipefail
cmake=$1 cxx=$2 source=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$cmake" -S "$source" -B "$work" -G Ninja -DCMAKE_CXX_COMPILER="$cxx" -DPELMORAN_DEVELOPMENT_BUILD=ON -DPELMORAN_BUILD_WEB=OFF \
  --graphviz="$work/deps.dot" >"$work/configure.log" 2>&1 || { cat "$work/configure.log"; exit 1; }
"$source/tests/layers/check_link_table.py" "$source" "$work/deps.dot"
