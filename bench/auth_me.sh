#!/usr/bin/env bash
# Load benchmark of GET /api/auth/me, signed in by session cookie and by API token, against the
# ceiling of nginx serving a static file of the same body size on the same machine.
#   bench/auth_me.sh            uses build/kelvra (build it first; this script builds nothing)
#   KELVRA_BINARY=path bench/auth_me.sh
#   DURATION=10s CONNECTIONS=64 THREADS=2 are the wrk settings and may be overridden.
# Everything runs on 127.0.0.1 on free ports; everything started here is stopped on exit.
set -euo pipefail

ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
BINARY=${KELVRA_BINARY:-$ROOT/build/kelvra}
DURATION=${DURATION:-10s}
CONNECTIONS=${CONNECTIONS:-64}
THREADS=${THREADS:-2}

if [ ! -x "$BINARY" ]; then
    echo "no server binary at $BINARY: build it first (cmake -S . -B build -G Ninja" \
        "-DCMAKE_BUILD_TYPE=Release && ninja -C build kelvra)" >&2
    exit 1
fi
if ! command -v wrk >/dev/null || ! command -v nginx >/dev/null; then
    bash "$ROOT/scripts/install-deps.sh" --bench
fi

work=$(mktemp -d)
server_pid=""
nginx_pid=""
cleanup() {
    for pid in $server_pid $nginx_pid; do
        kill "$pid" 2>/dev/null || true
        wait "$pid" 2>/dev/null || true
    done
    rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

free_port() {
    python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'
}

wait_for() {
    for _ in $(seq 1 200); do
        curl -s -o /dev/null "$1" && return 0
        sleep 0.05
    done
    echo "nothing answers at $1" >&2
    exit 1
}

# --- the server, its administrator, a session cookie and an API token ---
port=$(free_port)
DATA_DIR="$work/data" PORT="$port" SESSION_SECRET=bench-secret \
    "$BINARY" >"$work/server.out" 2>"$work/server.err" &
server_pid=$!
base="http://127.0.0.1:$port"
wait_for "$base/api/auth/setup"

curl -sf -D "$work/setup.headers" -o /dev/null -X POST "$base/api/auth/setup" \
    -d '{"username":"bench","password":"bench-password"}'
cookie=$(sed -n 's/^[Ss]et-[Cc]ookie: \(_kelvra=[^;]*\).*/\1/p' "$work/setup.headers")
[ -n "$cookie" ] || { echo "setup gave no session cookie" >&2; exit 1; }
token=$(curl -sf -X POST "$base/api/auth/tokens" -H "Cookie: $cookie" -d '{"name":"bench"}' |
    sed -n 's/.*"plaintext":"\([^"]*\)".*/\1/p')
[ -n "$token" ] || { echo "no API token issued" >&2; exit 1; }
me=$(curl -sf "$base/api/auth/me" -H "Authorization: Bearer $token")
echo "GET /api/auth/me answers ${#me} bytes: $me"

# --- nginx serving a file of the same size ---
nginx_port=$(free_port)
mkdir -p "$work/www" "$work/nginx"
head -c "$((${#me} + 1))" /dev/zero | tr '\0' 'x' >"$work/www/me.json"
chmod 755 "$work" "$work/www"
chmod 644 "$work/www/me.json"
cat >"$work/nginx/nginx.conf" <<EOF
worker_processes 2;
pid $work/nginx/nginx.pid;
error_log $work/nginx/error.log;
events { worker_connections 1024; }
http {
    access_log off;
    client_body_temp_path $work/nginx/body;
    proxy_temp_path $work/nginx/proxy;
    fastcgi_temp_path $work/nginx/fastcgi;
    uwsgi_temp_path $work/nginx/uwsgi;
    scgi_temp_path $work/nginx/scgi;
    default_type application/json;
    server {
        listen 127.0.0.1:$nginx_port;
        root $work/www;
    }
}
EOF

run_wrk() { # label url [header]
    local label=$1 url=$2
    shift 2
    local args=(-t"$THREADS" -c"$CONNECTIONS" -d"$DURATION" --latency)
    [ $# -gt 0 ] && args+=(-H "$1")
    echo
    echo "== $label"
    wrk "${args[@]}" "$url" | tee "$work/$label.wrk"
}

rate() { awk '/^Requests\/sec:/ { print $2 }' "$work/$1.wrk"; }

run_wrk cookie "$base/api/auth/me" "Cookie: $cookie"
run_wrk bearer "$base/api/auth/me" "Authorization: Bearer $token"
kill "$server_pid"
wait "$server_pid" 2>/dev/null || true
server_pid=""

nginx -p "$work/nginx" -c "$work/nginx/nginx.conf" -g 'daemon off;' &
nginx_pid=$!
wait_for "http://127.0.0.1:$nginx_port/me.json"
run_wrk nginx "http://127.0.0.1:$nginx_port/me.json"

echo
echo "== summary ($THREADS threads, $CONNECTIONS connections, $DURATION each)"
for label in cookie bearer nginx; do
    printf '%-7s %12s req/s   p50 %-9s p99 %s\n' "$label" "$(rate "$label")" \
        "$(awk '$1 == "50%" { print $2 }' "$work/$label.wrk")" \
        "$(awk '$1 == "99%" { print $2 }' "$work/$label.wrk")"
done
awk -v c="$(rate cookie)" -v b="$(rate bearer)" -v n="$(rate nginx)" 'BEGIN {
    printf "cookie/nginx %.2f   bearer/nginx %.2f\n", c / n, b / n
}'
