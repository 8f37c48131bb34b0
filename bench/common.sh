# Shared by the load benchmarks (sourced, not run): the server on a fresh SQLite data directory
# on 127.0.0.1 with its administrator signed in, nginx serving a static file as the ceiling, and
# wrk runs with their figures. Everything started here is stopped on exit.
#   KELVRA_BINARY   the server binary (default build/kelvra; nothing is built here)
#   DURATION=10s CONNECTIONS=64 THREADS=2   the wrk settings
#   SERVER_CPUS=2,3  confines the server and nginx to these CPUs (a taskset list), as on a machine
#                    of that many cores; unset, they may use every CPU
set -euo pipefail

ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
BINARY=${KELVRA_BINARY:-$ROOT/build/kelvra}
DURATION=${DURATION:-10s}
CONNECTIONS=${CONNECTIONS:-64}
THREADS=${THREADS:-2}
confined=()
[ -z "${SERVER_CPUS:-}" ] || confined=(taskset -c "$SERVER_CPUS")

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

# Starts the server and creates its administrator; sets $base and $cookie.
start_server() {
    local port
    port=$(free_port)
    DATA_DIR="$work/data" PORT="$port" SESSION_SECRET=bench-secret \
        "${confined[@]}" "$BINARY" >"$work/server.out" 2>"$work/server.err" &
    server_pid=$!
    base="http://127.0.0.1:$port"
    wait_for "$base/api/auth/setup"
    curl -sf -D "$work/setup.headers" -o /dev/null -X POST "$base/api/auth/setup" \
        -d '{"username":"bench","password":"bench-password"}'
    cookie=$(sed -n 's/^[Ss]et-[Cc]ookie: \(_kelvra=[^;]*\).*/\1/p' "$work/setup.headers")
    [ -n "$cookie" ] || { echo "setup gave no session cookie" >&2; exit 1; }
}

stop_server() {
    kill "$server_pid"
    wait "$server_pid" 2>/dev/null || true
    server_pid=""
}

# Starts nginx (two worker processes, access log off) serving $work/www; sets $nginx_base.
start_nginx() {
    local port
    port=$(free_port)
    mkdir -p "$work/www" "$work/nginx"
    chmod 755 "$work" "$work/www"
    chmod 644 "$work"/www/*
    cat >"$work/nginx/nginx.conf" <<CONF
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
        listen 127.0.0.1:$port;
        root $work/www;
    }
}
CONF
    "${confined[@]}" nginx -p "$work/nginx" -c "$work/nginx/nginx.conf" -g 'daemon off;' &
    nginx_pid=$!
    nginx_base="http://127.0.0.1:$port"
}

# Writes $work/www/<name> with <size> bytes, a stand-in for an answer of that size.
static_file() { # name size
    mkdir -p "$work/www"
    head -c "$2" /dev/zero | tr '\0' 'x' >"$work/www/$1"
}

# run_wrk label url [wrk options...]: one load run, its output kept as $work/<label>.wrk.
run_wrk() {
    local label=$1 url=$2
    shift 2
    echo
    echo "== $label"
    wrk -t"$THREADS" -c"$CONNECTIONS" -d"$DURATION" --latency "$@" "$url" | tee "$work/$label.wrk"
}

rate() { awk '/^Requests\/sec:/ { print $2 }' "$work/$1.wrk"; }

# One summary line per label: requests/s and the 50% and 99% latencies.
summary() { # label...
    echo
    echo "== summary ($THREADS threads, $CONNECTIONS connections, $DURATION each)"
    for label in "$@"; do
        printf '%-12s %12s req/s   p50 %-9s p99 %s\n' "$label" "$(rate "$label")" \
            "$(awk '$1 == "50%" { print $2 }' "$work/$label.wrk")" \
            "$(awk '$1 == "99%" { print $2 }' "$work/$label.wrk")"
    done
}

ratio() { # label ceiling-label
    awk -v a="$(rate "$1")" -v b="$(rate "$2")" -v l="$1/$2" 'BEGIN { printf "%s %.2f\n", l, a / b }'
}
