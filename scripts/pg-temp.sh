#!/usr/bin/env bash
# Starts a throwaway PostgreSQL 15 server for tests: a fresh cluster in a temporary directory,
# owned by an unprivileged user, listening on a free port of 127.0.0.1 only.
#   scripts/pg-temp.sh start   prints "export KELVRA_TEST_PG_URL=... KELVRA_TEST_PG_DIR=..."
#   scripts/pg-temp.sh restart DIR   stops the server and starts it again on the same port
#   scripts/pg-temp.sh stop DIR
set -euo pipefail

PG_BIN=$(ls -d /usr/lib/postgresql/15/bin 2>/dev/null || true)
[ -n "$PG_BIN" ] || { echo "PostgreSQL 15 server binaries not found" >&2; exit 1; }

run_as() {
    if [ "$(id -u)" = 0 ]; then runuser -u "$PG_USER" -- "$@"; else "$@"; fi
}

free_port() {
    local port
    for port in $(shuf -i 20000-60000 -n 50); do
        if ! (exec 3<>/dev/tcp/127.0.0.1/"$port") 2>/dev/null; then echo "$port"; return; fi
    done
    echo "no free port found" >&2
    exit 1
}

case "${1:-}" in
start)
    PG_USER=$(id -un)
    [ "$(id -u)" = 0 ] && PG_USER=postgres
    dir=$(mktemp -d /tmp/kelvra-pg.XXXXXX)
    chown "$PG_USER" "$dir"
    chmod 700 "$dir"
    run_as "$PG_BIN/initdb" -D "$dir/data" -U kelvra --auth=trust -E UTF8 --locale=C.UTF-8 >"$dir/initdb.log" 2>&1 \
        || { cat "$dir/initdb.log" >&2; exit 1; }
    # Another server may take the port between the check and the bind: try a few ports.
    for attempt in 1 2 3 4 5; do
        port=$(free_port)
        run_as "$PG_BIN/pg_ctl" -D "$dir/data" -l "$dir/server.log" -w -t 60 \
            -o "-c listen_addresses=127.0.0.1 -p $port -k $dir -c fsync=off -c full_page_writes=off -c max_connections=300" \
            start >/dev/null && break
        [ "$attempt" = 5 ] && { cat "$dir/server.log" >&2; exit 1; }
    done
    echo "export KELVRA_TEST_PG_URL=postgres://kelvra@127.0.0.1:$port/postgres?sslmode=disable KELVRA_TEST_PG_DIR=$dir"
    ;;
restart)
    dir=${2:?directory}
    PG_USER=$(stat -c %U "$dir")
    run_as "$PG_BIN/pg_ctl" -D "$dir/data" -l "$dir/server.log" -w -t 60 -m fast restart >/dev/null \
        || { cat "$dir/server.log" >&2; exit 1; }
    ;;
stop)
    dir=${2:?directory}
    PG_USER=$(stat -c %U "$dir")
    run_as "$PG_BIN/pg_ctl" -D "$dir/data" -m immediate stop >/dev/null 2>&1 || true
    rm -rf "$dir"
    ;;
*)
    echo "usage: $0 start | restart DIR | stop DIR" >&2
    exit 2
    ;;
esac
