#!/usr/bin/env bash
# One round of the large requests for bench/run.sh, printed as "metric value" lines: the report
# over 2,000 tasks and 100,000 completions against its two queries in the sqlite3 shell, the
# server's resident memory before, during (peak) and after 64 reports at once, and the import of
# 20,000 rows against the same statements in the shell in one transaction.
#   KELVRA_BINARY=path RUNS=5 REPORT_LOAD=5s bench/scale_round.sh
source "$(dirname "${BASH_SOURCE[0]}")/report_common.sh"
HERE="$ROOT/bench"
RUNS=${RUNS:-5}
REPORT_LOAD=${REPORT_LOAD:-5s}
CONCURRENT_REPORTS=64

rss_kb() { awk -v field="$1:" '$1 == field { print $2 }' "/proc/$server_pid/status"; }

timed() { # seconds of one run of the command, its output to /dev/null
    python3 - "$@" <<'PY'
import subprocess, sys, time
start = time.perf_counter()
subprocess.run(sys.argv[1:], check=True, stdout=subprocess.DEVNULL)
print(f"{time.perf_counter() - start:.4f}")
PY
}

start_server
seed 1
report_url="$base/api/report?anchor=2025-03"
echo "report_bytes $(curl -sf "$report_url" -H "Cookie: $cookie" | wc -c)"
echo "report_server_s $(request_seconds "$RUNS" "$report_url" -H "Cookie: $cookie")"
echo "report_client_s $(seconds "$RUNS" curl -sf -o /dev/null "$report_url" -H "Cookie: $cookie")"
echo "report_sqlite_s $(seconds "$RUNS" sqlite3 -cmd ".timeout 10000" "$dbfile" ".read $HERE/report.sql")"

# Memory: the resident size after the sequential reports above, its peak (the kernel's high-water
# mark) while wrk keeps 64 reports in flight, and what stays 2 s after.
echo "rss_before_kb $(rss_kb VmRSS)"
wrk -t2 -c"$CONCURRENT_REPORTS" -d"$REPORT_LOAD" --timeout 30s -H "Cookie: $cookie" "$report_url" \
    >"$work/report.wrk"
sleep 2
after=$(rss_kb VmRSS)
peak=$(rss_kb VmHWM) # the kernel updates it lazily: never below what is resident now
echo "rss_peak_kb $((peak > after ? peak : after))"
echo "rss_after_kb $after"

next_id=$(($(sqlite3 -cmd ".timeout 10000" "$dbfile" "SELECT MAX(id) FROM tasks") + 1))
python3 "$HERE/import_gen.py" "$work" "$next_id"
sqlite3 -cmd ".timeout 10000" "$dbfile" ".backup $work/before.db"
echo "import_server_s $(timed curl -sf "$base/api/import/completions.csv" -H "Cookie: $cookie" \
    -F "file=@$work/import.csv")"
echo "import_sqlite_s $(timed sqlite3 "$work/before.db" ".read $work/insert.sql")"
