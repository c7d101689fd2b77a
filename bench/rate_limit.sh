#!/usr/bin/env bash
# Rate-limit accuracy: --max-mbps 5 and 20 (MiB/s) over about 12 s each; the average rate must be
# within 3 % of the limit.
source "$(dirname "$0")/bench_lib.sh"
CDN=$WORK/cdn
mkdir -p "$CDN"
start_nginx "$CDN"
BASE="http://127.0.0.1:$NGINX_PORT"
for mbps in 5 20; do
  rm -rf "$CDN"/* "$WORK/m" "$WORK/game"
  size=$((mbps * 12 * 1048576))
  python3 "$BENCH_DIR/make_build.py" --out "$WORK/m" --files 4 --size $((size / 4)) --cdn "$CDN" --base "$BASE"
  key=$(cat "$WORK/m/key.b64url")
  t0=$(now)
  "$INSTALL" --manifest "$WORK/m/manifest.json" --dir "$WORK/game" --key "$key" --concurrency 4 --max-mbps "$mbps" > "$WORK/report" 2>/dev/null
  t1=$(now)
  rate=$(echo "$size / ($t1 - $t0) / 1048576" | bc -l)
  err=$(echo "($rate - $mbps) / $mbps * 100" | bc -l)
  printf 'limit %s MiB/s: %.3f MiB/s over %.2fs, %+.2f %% (target within 3 %%)\n' "$mbps" "$rate" "$(echo "$t1 - $t0" | bc -l)" "$err"
done
