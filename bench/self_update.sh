#!/usr/bin/env bash
# Time and peak memory (/usr/bin/time -v) of the self-updater's check, download and install of one
# 400 MiB package, served over HTTPS by nginx on loopback and signed by the release script. The
# updater holds a piece at a time: the peak stays far below the package (target <= 64 MiB).
#
#   bench/self_update.sh [BUILD_DIR ...]
#
# One row per build folder (default: build), each with its bench/pelmoran-self-update, so two
# builds are measured side by side on the same package and server. Best of RUNS (default 3).
set -euo pipefail
BENCH_DIR=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
ROOT=$BENCH_DIR/..
[ $# -gt 0 ] || set -- "$ROOT/build"
RUNS=${RUNS:-3}
for build in "$@"; do
  [ -x "$build/bench/pelmoran-self-update" ] || { echo "build the driver first: cmake --build $build --target pelmoran-self-update" >&2; exit 2; }
done
WORK=$(mktemp -d /tmp/pelmoran-self-update.XXXXXX)
NGINX_PID=""
cleanup() {
  if [ -n "$NGINX_PID" ]; then kill "$NGINX_PID" 2>/dev/null || true; wait "$NGINX_PID" 2>/dev/null || true; fi
  rm -rf "$WORK"
}
trap cleanup EXIT

# The package, its signature and the endpoint's answer.
mkdir -p "$WORK/www/packages" "$WORK/www/v1/launcher/update/linux-x86_64" "$WORK/nginx"
head -c $((400 * 1024 * 1024)) /dev/urandom > "$WORK/www/packages/launcher"
minisign -G -W -p "$WORK/key.pub" -s "$WORK/key.sec" > /dev/null
"$ROOT/scripts/sign-launcher-release.sh" "$WORK/www/packages/launcher" 0.4.0 "$WORK/key.sec" > /dev/null
openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 2 -subj /CN=127.0.0.1 \
  -addext subjectAltName=IP:127.0.0.1 -keyout "$WORK/tls.key" -out "$WORK/tls.pem" 2> /dev/null
PORT=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')
python3 - "$WORK" "$PORT" > "$WORK/www/v1/launcher/update/linux-x86_64/0.3.2" <<'PY'
import json, sys
work, port = sys.argv[1:3]
print(json.dumps({"version": "0.4.0", "url": f"https://127.0.0.1:{port}/packages/launcher",
                  "signature": open(f"{work}/www/packages/launcher.minisig").read()}))
PY
# nginx's workers drop to an unprivileged user: they may pass through the work folder and read the site.
chmod 0711 "$WORK"
chmod -R a+rX "$WORK/www"

cat > "$WORK/nginx/nginx.conf" <<CONF
worker_processes 2;
pid $WORK/nginx/nginx.pid;
error_log $WORK/nginx/error.log;
events { worker_connections 64; }
http {
  access_log off;
  sendfile on;
  client_body_temp_path $WORK/nginx/body;
  proxy_temp_path $WORK/nginx/proxy;
  fastcgi_temp_path $WORK/nginx/fastcgi;
  uwsgi_temp_path $WORK/nginx/uwsgi;
  scgi_temp_path $WORK/nginx/scgi;
  default_type application/octet-stream;
  server {
    listen 127.0.0.1:$PORT ssl;
    ssl_certificate $WORK/tls.pem;
    ssl_certificate_key $WORK/tls.key;
    root $WORK/www;
  }
}
CONF
/usr/sbin/nginx -p "$WORK/nginx" -c "$WORK/nginx/nginx.conf" -g 'daemon off;' &
NGINX_PID=$!
for _ in $(seq 50); do
  curl -s -o /dev/null --cacert "$WORK/tls.pem" "https://127.0.0.1:$PORT/packages/launcher.minisig" && break
  sleep 0.1
done

ENDPOINT="https://127.0.0.1:$PORT/v1/launcher/update/{{target}}-{{arch}}/{{current_version}}"
PUBKEY=$(base64 -w0 "$WORK/key.pub")
echo "nproc: $(nproc), load average before: $(cut -d' ' -f1-3 /proc/loadavg)"
for build in "$@"; do
  best_s="" best_kib="" steps=""
  for _ in $(seq "$RUNS"); do
    rm -rf "$WORK/bin" "$WORK/updates"
    mkdir -p "$WORK/bin"
    printf '#!/bin/sh\necho old launcher\n' > "$WORK/bin/pelmoran-launcher"
    chmod 0755 "$WORK/bin/pelmoran-launcher"
    /usr/bin/time -v "$build/bench/pelmoran-self-update" "$ENDPOINT" "$PUBKEY" "$WORK/tls.pem" \
      "$WORK/bin/pelmoran-launcher" "$WORK/updates" > "$WORK/out" 2> "$WORK/time" || { cat "$WORK/out" "$WORK/time"; exit 1; }
    cmp -s "$WORK/bin/pelmoran-launcher" "$WORK/www/packages/launcher" || { echo "$build: the installed program differs from the package" >&2; exit 1; }
    wall=$(awk -F': ' '/Elapsed \(wall clock\)/ { n = split($2, p, ":"); s = 0; for (i = 1; i <= n; i++) s = s * 60 + p[i]; print s }' "$WORK/time")
    kib=$(awk '/Maximum resident/ { print $NF }' "$WORK/time")
    if [ -z "$best_s" ] || [ "$(echo "$wall < $best_s" | bc -l)" = 1 ]; then best_s=$wall; steps=$(cat "$WORK/out"); fi
    if [ -z "$best_kib" ] || [ "$kib" -gt "$best_kib" ]; then best_kib=$kib; fi
  done
  printf '%s: 400 MiB, best of %s: %s s (%s), highest peak RSS %s MiB\n' "$build" "$RUNS" "$best_s" "$steps" "$((best_kib / 1024))"
done
echo "load average after: $(cut -d' ' -f1-3 /proc/loadavg)"
