#!/usr/bin/env bash
# GET /api/report for one user with 2,000 tasks and 100,000 completions (SCALES=1) and ten times
# that (SCALES=10), against the report's two queries run in the sqlite3 shell on the same file.
#   bench/report_bench.sh               uses build/kelvra (Release; this script builds nothing)
#   KELVRA_BINARY=path RUNS=20 SCALES="1 10" bench/report_bench.sh
# bench/report.sql holds the two statements the server runs for anchor 2025-03 (user 1).
source "$(dirname "${BASH_SOURCE[0]}")/report_common.sh"
RUNS=${RUNS:-20}
SCALES=${SCALES:-1 10}

# server_s is the request by curl's own clock; client_s the whole curl run, start-up included.
printf '%-6s %9s %12s %10s %9s %9s %s\n' scale tasks completions server_s client_s sqlite_s ratio
for scale in $SCALES; do
    start_server
    seed "$scale"
    bytes=$(curl -sf "$base/api/report?anchor=2025-03" -H "Cookie: $cookie" | wc -c)
    server=$(request_seconds "$RUNS" "$base/api/report?anchor=2025-03" -H "Cookie: $cookie")
    client=$(seconds "$RUNS" curl -sf -o /dev/null "$base/api/report?anchor=2025-03" \
        -H "Cookie: $cookie")
    shell=$(seconds "$RUNS" sqlite3 -cmd ".timeout 10000" "$dbfile" ".read $ROOT/bench/report.sql")
    counts=$(sqlite3 -cmd ".timeout 10000" "$dbfile" "SELECT (SELECT COUNT(*) FROM tasks), (SELECT COUNT(*) FROM completions)")
    printf '%-6s %9s %12s %10s %9s %9s %.2f   (%s bytes of JSON)\n' "$scale" "${counts%|*}" \
        "${counts#*|}" "$server" "$client" "$shell" "$(python3 -c "print($server / $shell)")" \
        "$bytes"
    kill "$server_pid"
    wait "$server_pid" 2>/dev/null || true
    server_pid=""
    rm -rf "$work/data"
done
