#!/usr/bin/env bash
# Every load scenario of the service side by side with nginx serving answers of the same sizes,
# in alternating rounds, ending with one table of CPU per request (from /proc/PID/stat: the
# server process, and PostgreSQL's processes counted apart) and ratios with min/median/max over
# the rounds. Not part of the test command; it builds nothing.
#   bench/run.sh                                        build/kelvra
#   KELVRA_BINARIES="before=/tmp/old/kelvra after=build/kelvra" bench/run.sh
#   ROUNDS=3 DURATION=5s CONNECTIONS=64 THREADS=2 POSTGRES=1 (PostgreSQL rows; 0 leaves them out)
#   SERVER_CPUS=2,3 confines the server and nginx to those CPUs (the report, import and start-up
#   rounds run unconfined)
#   RESULTS=file keeps the raw figures; bench/summarize.py FILE prints the table again
# Scenarios: GET /api/tasks?month= (32 tasks, cookie), GET /api/completions?month=,
# GET /api/auth/me with a cookie and with a bearer token, POST /api/completions/toggle at 64
# connections (and the audit records missing one second after the load), the report over 2,000
# tasks and 100,000 completions (time against the sqlite3 shell, memory under 64 at once), the
# CSV import of 20,000 rows (time against the sqlite3 shell), and start-up to the first answer.
# Everything listens on 127.0.0.1 and is stopped on exit; each load is bounded by DURATION.
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
HERE="$ROOT/bench"
ROUNDS=${ROUNDS:-3}
DURATION=${DURATION:-5s}
POSTGRES=${POSTGRES:-1}
KELVRA_BINARIES=${KELVRA_BINARIES:-kelvra=$BINARY}
TASKS=32
MONTH=2025-03
results=${RESULTS:-$work/results.tsv} # kept when RESULTS names a file
: >"$results"
pg_dir=""

stop_postgres() {
    [ -z "$pg_dir" ] || bash "$ROOT/scripts/pg-temp.sh" stop "$pg_dir" >/dev/null 2>&1 || true
}
trap 'stop_postgres; cleanup' EXIT

cpu() { python3 "$HERE/proc_cpu.py" "$@"; }
requests() { awk '/requests in/ { print $1 }' "$work/$1.wrk"; }
non2xx() { awk '/Non-2xx/ { n = $NF } END { print n + 0 }' "$work/$1.wrk"; }
record() { printf '%s\t%s\t%s\t%s\t%s\n' "$@" >>"$results"; } # scenario who round metric value

# load LABEL WHO ROUND URL [wrk options]: one wrk run; records rate and CPU/request of the server
# (and of PostgreSQL when $pg_pid is set).
load() {
    local label=$1 who=$2 round=$3 url=$4 pid=${server_pid:-$nginx_pid}
    shift 4
    local tree=() ; [ "$who" = nginx ] && { tree=(--tree); pid=$nginx_pid; }
    local c0 p0="" c1 p1 n
    c0=$(cpu "${tree[@]}" "$pid")
    [ -z "${pg_pid:-}" ] || p0=$(cpu --tree "$pg_pid")
    run_wrk "$label-$who-$round" "$url" "$@" >/dev/null
    c1=$(cpu "${tree[@]}" "$pid")
    n=$(requests "$label-$who-$round")
    record "$label" "$who" "$round" rate "$(rate "$label-$who-$round")"
    record "$label" "$who" "$round" cpu_us "$(python3 -c "print(($c1 - $c0) * 1e6 / $n)")"
    if [ -n "$p0" ]; then
        p1=$(cpu --tree "$pg_pid")
        record "$label" "$who" "$round" pg_cpu_us "$(python3 -c "print(($p1 - $p0) * 1e6 / $n)")"
    fi
}

api() { # method path [body]
    curl -sf -X "$1" "$base$2" -H "Cookie: $cookie" -H 'Content-Type: application/json' \
        ${3:+-d "$3"}
}

# Creates the month's tasks and completes five; sets $toggle_body and the answer files for nginx.
seed_month() {
    local ids=() id i
    for i in $(seq 1 "$TASKS"); do
        id=$(api POST /api/tasks "{\"title\":\"Task $i\",\"type\":\"bill\",\"start_date\":\"2025-01\",\"interval\":1}" |
            sed -n 's/^{"id":\([0-9]*\).*/\1/p')
        [ -n "$id" ] || { echo "task $i was not created" >&2; exit 1; }
        ids+=("$id")
    done
    for id in "${ids[@]:0:5}"; do
        api POST /api/completions/toggle "{\"task_id\":$id,\"month\":\"$MONTH\"}" >/dev/null
    done
    toggle_body="{\"task_id\":${ids[$((TASKS - 1))]},\"month\":\"$MONTH\"}"
    cat >"$work/toggle.lua" <<LUA
wrk.method = "POST"
wrk.body = '$toggle_body'
wrk.headers["Content-Type"] = "application/json"
LUA
    api GET "/api/tasks?month=$MONTH" >"$work/tasks.answer"
    api GET "/api/completions?month=$MONTH" >"$work/completions.answer"
    api GET /api/auth/me >"$work/me.answer"
    api POST /api/completions/toggle "$toggle_body" >"$work/toggle.answer"
}

bearer_token() {
    api POST /api/auth/tokens '{"name":"bench"}' | python3 -c 'import json, sys; print(json.load(sys.stdin)["token"])'
}


sqlite_audit_count() { sqlite3 -cmd ".timeout 10000" "$work/data/kelvra.db" "SELECT COUNT(*) FROM audit_logs WHERE action IN ('complete','uncomplete')"; }

# The four reads and the toggle on SQLite, for one binary.
sqlite_round() { # who round
    local who=$1 round=$2 token before
    start_server
    seed_month
    token=$(bearer_token)
    load tasks "$who" "$round" "$base/api/tasks?month=$MONTH" -H "Cookie: $cookie"
    load completions "$who" "$round" "$base/api/completions?month=$MONTH" -H "Cookie: $cookie"
    load me-cookie "$who" "$round" "$base/api/auth/me" -H "Cookie: $cookie"
    load me-bearer "$who" "$round" "$base/api/auth/me" -H "Authorization: Bearer $token"
    load toggle "$who" "$round" "$base/api/completions/toggle" -H "Cookie: $cookie" -s "$work/toggle.lua"
    # Audit records still to come one second after the load: those that land in the 5 s after.
    sleep 1
    before=$(sqlite_audit_count)
    sleep 5
    record toggle "$who" "$round" audit_backlog $(($(sqlite_audit_count) - before))
    stop_server
    rm -rf "$work/data"
}

# The month list and the toggle on PostgreSQL, the server's CPU and PostgreSQL's apart.
postgres_round() { # who round
    local who=$1 round=$2 db="bench_${round}_$RANDOM"
    psql -q "$KELVRA_TEST_PG_URL" -c "CREATE DATABASE $db" >/dev/null
    DB_TYPE=postgres DATABASE_URL="${KELVRA_TEST_PG_URL%/*}/$db?sslmode=disable" start_server
    seed_month
    pg_pid=$(head -1 "$pg_dir/data/postmaster.pid")
    load pg-tasks "$who" "$round" "$base/api/tasks?month=$MONTH" -H "Cookie: $cookie"
    load pg-toggle "$who" "$round" "$base/api/completions/toggle" -H "Cookie: $cookie" -s "$work/toggle.lua"
    pg_pid=""
    stop_server
    rm -rf "$work/data"
    psql -q "$KELVRA_TEST_PG_URL" -c "DROP DATABASE $db" >/dev/null
}

# Seconds from starting the process on an empty data directory to its first answer.
startup_round() { # who round
    local port
    port=$(free_port)
    mkdir -p "$work/data"
    record startup "$1" "$2" seconds "$(python3 "$HERE/first_answer.py" "$port" \
        env DATA_DIR="$work/data" PORT="$port" SESSION_SECRET=bench-secret "$BINARY")"
    rm -rf "$work/data"
}

nginx_round() { # round
    local name
    for name in tasks completions me toggle; do
        static_file "$name.json" "$(wc -c <"$work/$name.answer")"
    done
    start_nginx
    wait_for "$nginx_base/tasks.json"
    server_pid=""
    load tasks nginx "$1" "$nginx_base/tasks.json"
    load completions nginx "$1" "$nginx_base/completions.json"
    load me-cookie nginx "$1" "$nginx_base/me.json"
    load toggle nginx "$1" "$nginx_base/toggle.json"
    kill "$nginx_pid"
    wait "$nginx_pid" 2>/dev/null || true
    nginx_pid=""
}

# The report and the import against the sqlite3 shell, and the report's memory under load.
scale_round() { # who round
    (
        export KELVRA_BINARY=$BINARY
        bash "$HERE/scale_round.sh"
    ) | while read -r metric value; do
        record scale "$1" "$2" "$metric" "$value"
    done
}

if [ "$POSTGRES" = 1 ]; then
    eval "$(bash "$ROOT/scripts/pg-temp.sh" start)"
    pg_dir=$KELVRA_TEST_PG_DIR
fi
read -r -a binaries <<<"$KELVRA_BINARIES"
for round in $(seq 1 "$ROUNDS"); do
    # Alternate the order of the binaries, so that neither always runs first.
    order=("${binaries[@]}")
    [ $((round % 2)) = 0 ] && order=($(printf '%s\n' "${binaries[@]}" | tac))
    for entry in "${order[@]}"; do
        who=${entry%%=*}
        BINARY=${entry#*=}
        echo "== round $round: $who ($BINARY)" >&2
        startup_round "$who" "$round"
        sqlite_round "$who" "$round"
        [ "$POSTGRES" = 1 ] && postgres_round "$who" "$round"
        scale_round "$who" "$round"
    done
    echo "== round $round: nginx" >&2
    nginx_round "$round"
done
python3 "$HERE/summarize.py" "$results"
