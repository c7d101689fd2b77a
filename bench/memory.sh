#!/usr/bin/env bash
# Peak memory (/usr/bin/time -v): one 4 GiB file downloaded from nginx (target <= 64 MiB), and
# the growth per manifest entry of a re-check of 10,000 and of 100,000 files (target ~1 KiB).
source "$(dirname "$0")/bench_lib.sh"
peak_kib() { /usr/bin/time -v "$@" 2> "$WORK/time.txt" > "$WORK/report" || { cat "$WORK/report"; exit 1; }; grep 'Maximum resident' "$WORK/time.txt" | awk '{print $NF}'; }

CDN=$WORK/cdn
mkdir -p "$CDN"
start_nginx "$CDN"
python3 "$BENCH_DIR/make_build.py" --out "$WORK/big" --files 1 --size 4294967296 --cdn "$CDN" --base "http://127.0.0.1:$NGINX_PORT"
BIG=$(peak_kib "$INSTALL" --manifest "$WORK/big/manifest.json" --dir "$WORK/game-big" --key "$(cat "$WORK/big/key.b64url")" --concurrency 8)
echo "4 GiB file: peak RSS $((BIG / 1024)) MiB (target <= 64 MiB)"
rm -rf "$CDN"/* "$WORK/game-big"

for n in 10000 100000; do
  python3 "$BENCH_DIR/make_build.py" --out "$WORK/m$n" --files $n --size 64 --game "$WORK/g$n"
  "$INSTALL" --manifest "$WORK/m$n/manifest.json" --dir "$WORK/g$n" --key "$(cat "$WORK/m$n/key.b64url")" > /dev/null 2>&1
  eval "RSS$n=\$(peak_kib \"\$INSTALL\" --manifest \"\$WORK/m$n/manifest.json\" --dir \"\$WORK/g$n\" --key \"\$(cat \$WORK/m$n/key.b64url)\")"
done
echo "re-check: 10000 entries ${RSS10000} KiB, 100000 entries ${RSS100000} KiB, $(( (RSS100000 - RSS10000) * 1024 / 90000 )) bytes per entry (target ~1 KiB)"
