#!/usr/bin/env bash
# Quick re-check (no --verify, install record present) of a 50,000-file build, against a plain
# stat walk `find DIR -type f -printf '%s %T@\n'`. Target ratio <= 1.0.
source "$(dirname "$0")/bench_lib.sh"
GAME=$WORK/game
python3 "$BENCH_DIR/make_build.py" --out "$WORK/m" --files 50000 --size 1024 --game "$GAME"
KEY=$(cat "$WORK/m/key.b64url")
ours() { "$INSTALL" --manifest "$WORK/m/manifest.json" --dir "$GAME" --key "$KEY" > "$WORK/report" 2>/dev/null; }
theirs() { find "$GAME" -type f -printf '%s %T@\n' > /dev/null; }
ours  # the first run hashes everything and records the state
theirs
T_OURS=$(best_of 5 ours)
grep -q '"downloaded_files":0' "$WORK/report" || { cat "$WORK/report"; exit 1; }
T_REF=$(best_of 5 theirs)
echo "re-check 50000 files: pelmoran-install ${T_OURS}s, find -printf ${T_REF}s, ratio $(ratio "$T_OURS" "$T_REF") (target <= 1.0), load $(load_average)"
