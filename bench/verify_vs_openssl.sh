#!/usr/bin/env bash
# Full verify (--verify) of a 2 GiB build of 2,000 files in page cache, against
# `openssl dgst -sha256` over the same files with one process per core. Target ratio <= 1.1.
source "$(dirname "$0")/bench_lib.sh"
GAME=$WORK/game
python3 "$BENCH_DIR/make_build.py" --out "$WORK/m" --files 2000 --size 1048576 --game "$GAME"
KEY=$(cat "$WORK/m/key.b64url")
cat $(find "$GAME" -type f) > /dev/null  # into the page cache

ours() { "$INSTALL" --manifest "$WORK/m/manifest.json" --dir "$GAME" --key "$KEY" --verify > "$WORK/report" 2>/dev/null; }
theirs() { (cd "$GAME" && find d* -type f -print0 | xargs -0 -P "$(nproc)" -n 32 openssl dgst -sha256 > /dev/null); }
ours; grep -q '"downloaded_files":0' "$WORK/report" || { cat "$WORK/report"; exit 1; }
T_OURS=$(best_of 3 ours)
T_REF=$(best_of 3 theirs)
echo "verify 2000 x 1 MiB: pelmoran-install ${T_OURS}s, openssl dgst -P$(nproc) ${T_REF}s, ratio $(ratio "$T_OURS" "$T_REF") (target <= 1.1), load $(load_average)"
