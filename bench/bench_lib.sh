# Shared by the install benchmarks: the driver, a work folder removed on exit, timing, nginx.
set -euo pipefail
BENCH_DIR=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
# The scripts take an optional build folder (default: build), like sha256_vs_openssl.sh.
BUILD_DIR=${1:-$BENCH_DIR/../build}
INSTALL=${PELMORAN_INSTALL:-$BUILD_DIR/bench/pelmoran-install}
[ -x "$INSTALL" ] || { echo "build the driver first: cmake --build $BUILD_DIR --target pelmoran-install" >&2; exit 2; }
WORK=$(mktemp -d /tmp/pelmoran-bench.XXXXXX)
NGINX_PID=""
cleanup() {
  if [ -n "$NGINX_PID" ]; then kill "$NGINX_PID" 2>/dev/null || true; wait "$NGINX_PID" 2>/dev/null || true; fi
  rm -rf "$WORK"
}
trap cleanup EXIT

now() { date +%s.%N; }

# best_of_after N PREPARE CMD...: the shortest wall time of N runs of CMD, in seconds, each run
# after PREPARE, which is not timed (removing what the previous run left, for example).
best_of_after() {
  local n=$1 prepare=$2 best="" t0 t1 d
  shift 2
  for _ in $(seq "$n"); do
    "$prepare"
    t0=$(now); "$@"; t1=$(now)
    d=$(echo "$t1 - $t0" | bc -l)
    if [ -z "$best" ] || [ "$(echo "$d < $best" | bc -l)" = 1 ]; then best=$d; fi
  done
  echo "$best"
}

# best_of N CMD...: the shortest wall time of N runs, in seconds.
best_of() { best_of_after "$1" : "${@:2}"; }

# best_of_alternating N A B: the shortest wall times of N runs each of the functions A and B, run
# in turns (A, B, A, B, ...), so that a burst of load on the machine meets both sides; "tA tB".
best_of_alternating() {
  local n=$1 a=$2 b=$3 best_a="" best_b="" t0 d
  for _ in $(seq "$n"); do
    t0=$(now); "$a"; d=$(echo "$(now) - $t0" | bc -l)
    if [ -z "$best_a" ] || [ "$(echo "$d < $best_a" | bc -l)" = 1 ]; then best_a=$d; fi
    t0=$(now); "$b"; d=$(echo "$(now) - $t0" | bc -l)
    if [ -z "$best_b" ] || [ "$(echo "$d < $best_b" | bc -l)" = 1 ]; then best_b=$d; fi
  done
  echo "$best_a $best_b"
}

ratio() { echo "scale=3; $1 / $2" | bc -l; }

# The 1, 5 and 15 minute load averages: figures from a loaded machine say so.
load_average() { cut -d' ' -f1-3 /proc/loadavg; }

# start_nginx ROOT: serves ROOT on 127.0.0.1:$NGINX_PORT until the script ends.
start_nginx() {
  local root=$1
  NGINX_PORT=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')
  mkdir -p "$WORK/nginx"
  cat > "$WORK/nginx/nginx.conf" <<CONF
user root;
worker_processes 4;
pid $WORK/nginx/nginx.pid;
error_log $WORK/nginx/error.log;
events { worker_connections 256; }
http {
  access_log off;
  sendfile on;
  keepalive_requests 100000;
  client_body_temp_path $WORK/nginx/body;
  proxy_temp_path $WORK/nginx/proxy;
  fastcgi_temp_path $WORK/nginx/fastcgi;
  uwsgi_temp_path $WORK/nginx/uwsgi;
  scgi_temp_path $WORK/nginx/scgi;
  server { listen 127.0.0.1:$NGINX_PORT; root $root; }
}
CONF
  /usr/sbin/nginx -p "$WORK/nginx" -c "$WORK/nginx/nginx.conf" -g 'daemon off;' &
  NGINX_PID=$!
  for _ in $(seq 50); do
    curl -s -o /dev/null "http://127.0.0.1:$NGINX_PORT/" && return 0
    sleep 0.1
  done
  echo "nginx did not start" >&2; exit 1
}

echo "nproc: $(nproc)"
