#!/usr/bin/env bash
# Download on loopback from nginx: one 1 GiB file, then 2,000 files of 256 KiB; ours at
# concurrency 8 against `curl --parallel --parallel-max 8` followed by `sync -f` of the download
# folder, timed together. Ours flushes the game folder's file system (syncfs) before its record
# says the files are there; curl alone would only leave them in the page cache, so the reference
# flushes the same file system the same way. Each side's previous output is removed, and that
# removal flushed, before its timed run: neither side times the other's clean-up or its own.
# Target ratio <= 1.15.
source "$(dirname "$0")/bench_lib.sh"
CDN=$WORK/cdn
mkdir -p "$CDN"
start_nginx "$CDN"
BASE="http://127.0.0.1:$NGINX_PORT"

run_case() {
  local name=$1 files=$2 size=$3
  rm -rf "$CDN"/* "$WORK/m"
  python3 "$BENCH_DIR/make_build.py" --out "$WORK/m" --files "$files" --size "$size" --cdn "$CDN" --base "$BASE"
  local key; key=$(cat "$WORK/m/key.b64url")
  python3 - "$WORK/m/manifest.json" "$BASE" "$WORK/dl" > "$WORK/curl.cfg" <<'PY'
import json, sys
m = json.load(open(sys.argv[1]))
for e in m["files"]:
    k = e["sha256"]
    print(f'url = "{sys.argv[2]}/{k[:2]}/{k}?sig=bench"\noutput = "{sys.argv[3]}/{e["path"]}"')
PY
  no_game() { rm -rf "$WORK/game"; sync -f "$WORK"; }
  no_download() { rm -rf "$WORK/dl"; sync -f "$WORK"; }
  ours() { "$INSTALL" --manifest "$WORK/m/manifest.json" --dir "$WORK/game" --key "$key" --concurrency 8 > "$WORK/report" 2>/dev/null; }
  theirs() {
    curl -s -S --no-progress-meter --parallel --parallel-max 8 --create-dirs -K "$WORK/curl.cfg"
    sync -f "$WORK/dl"
  }
  no_game; ours; grep -q "\"downloaded_files\":$files" "$WORK/report" || { cat "$WORK/report"; exit 1; }
  local t_ours t_ref
  t_ours=$(best_of_after 3 no_game ours)
  grep -q "\"downloaded_files\":$files" "$WORK/report" || { cat "$WORK/report"; exit 1; }
  t_ref=$(best_of_after 3 no_download theirs)
  echo "$name: pelmoran-install ${t_ours}s, curl --parallel + sync -f ${t_ref}s, ratio $(ratio "$t_ours" "$t_ref") (target <= 1.15), load $(load_average)"
  rm -rf "$WORK/game" "$WORK/dl"
}
run_case "1 x 1 GiB" 1 1073741824
run_case "2000 x 256 KiB" 2000 262144
