#!/usr/bin/env bash
# POST /api/import/completions.csv of a 1 MiB file (20,000 rows: 1,000 known tasks, 1,000 new
# ones, ten months each) into an account seeded with 2,000 x SCALE tasks and 100,000 x SCALE
# completions, first as new records, then again as updates; each against the same statements run
# in the sqlite3 shell in one transaction on a copy of the same database.
#   bench/import_bench.sh               uses build/kelvra (Release; this script builds nothing)
#   KELVRA_BINARY=path SCALES="1 10" bench/import_bench.sh
source "$(dirname "${BASH_SOURCE[0]}")/report_common.sh"
SCALES=${SCALES:-1 10}
HERE=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)

timed() {  # prints the wall-clock seconds of the command; its output goes to $work/last.out
    python3 - "$@" <<'PY'
import subprocess, sys, time
start = time.perf_counter()
with open(sys.argv[1], "w") as out:
    subprocess.run(sys.argv[2:], check=True, stdout=out)
print(f"{time.perf_counter() - start:.3f}")
PY
}

printf '%-6s %-7s %10s %9s %6s  %s\n' scale run server_s sqlite_s ratio answer
for scale in $SCALES; do
    start_server
    seed "$scale"
    next_id=$(($(sqlite3 -cmd ".timeout 10000" "$dbfile" "SELECT MAX(id) FROM tasks") + 1))
    python3 "$HERE/import_gen.py" "$work" "$next_id"
    sqlite3 -cmd ".timeout 10000" "$dbfile" ".backup $work/before.db"
    first=$(timed "$work/first.out" curl -sf "$base/api/import/completions.csv" \
        -H "Cookie: $cookie" -F "file=@$work/import.csv")
    again=$(timed "$work/again.out" curl -sf "$base/api/import/completions.csv" \
        -H "Cookie: $cookie" -F "file=@$work/import.csv")
    kill "$server_pid"
    wait "$server_pid" 2>/dev/null || true
    server_pid=""
    shell_first=$(timed /dev/null sqlite3 "$work/before.db" ".read $work/insert.sql")
    shell_again=$(timed /dev/null sqlite3 "$work/before.db" ".read $work/update.sql")
    for run in first again; do
        server=${!run}
        shell_var=shell_$run
        printf '%-6s %-7s %10s %9s %6.2f  %s\n' "$scale" "$run" "$server" "${!shell_var}" \
            "$(python3 -c "print($server / ${!shell_var})")" "$(cat "$work/$run.out")"
    done
    rm -rf "$work/data" "$work/before.db"
done
echo "file: $(wc -c <"$work/import.csv") bytes, $(($(wc -l <"$work/import.csv") - 1)) rows"
