#!/usr/bin/env bash
# Quick re-check (no --verify, install record present) of a 50,000-file build, against a plain
# stat walk `find DIR -type f -printf '%s %T@\n'`. Target ratio <= 1.0. The new build's files are
# flushed before the timed runs, and the two sides run in turns, so that neither meets the
# write-back of the files just made or a burst of load alone.
source "$(dirname "$0")/bench_lib.sh"
GAME=$WORK/game
python3 "$BENCH_DIR/make_build.py" --out "$WORK/m" --files 50000 --size 1024 --game "$GAME"
KEY=$(cat "$WORK/m/key.b64url")
ours() { "$INSTALL" --manifest "$WORK/m/manifest.json" --dir "$GAME" --key "$KEY" > "$WORK/report" 2>/dev/null; }
theirs() { find "$GAME" -type f -printf '%s %T@\n' > /dev/null; }
ours  # the first run hashes everything and records the state
theirs
sync -f "$GAME"
read -r T_OURS T_REF < <(best_of_alternating 5 ours theirs)
grep -q '"downloaded_files":0' "$WORK/report" || { cat "$WORK/report"; exit 1; }
echo "re-check 50000 files: pelmoran-install ${T_OURS}s, find -printf ${T_REF}s, ratio $(ratio "$T_OURS" "$T_REF") (target <= 1.0), load $(load_average)"
