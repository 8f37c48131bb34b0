# Shared by bench/report_bench.sh and bench/import_bench.sh (sourced, not run): a server on a
# fresh SQLite data directory on 127.0.0.1, its first user signed in, data seeded straight into
# the database file, and a wall-clock timer. Everything started here is stopped on exit.
set -euo pipefail

ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
BINARY=${KELVRA_BINARY:-$ROOT/build/kelvra}
if [ ! -x "$BINARY" ]; then
    echo "no server binary at $BINARY: build it first (cmake -S . -B build -G Ninja" \
        "-DCMAKE_BUILD_TYPE=Release && ninja -C build kelvra)" >&2
    exit 1
fi
for tool in sqlite3 curl python3; do
    command -v "$tool" >/dev/null || { echo "$tool is needed" >&2; exit 1; }
done

work=$(mktemp -d)
server_pid=""
cleanup() {
    if [ -n "$server_pid" ]; then
        kill "$server_pid" 2>/dev/null || true
        wait "$server_pid" 2>/dev/null || true
    fi
    rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

free_port() {
    python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'
}

# Starts the server on a fresh data directory and sets $base, $cookie and $dbfile.
start_server() {
    local port
    port=$(free_port)
    mkdir -p "$work/data"
    DATA_DIR="$work/data" PORT="$port" SESSION_SECRET=bench-secret \
        "$BINARY" >"$work/server.out" 2>"$work/server.err" &
    server_pid=$!
    base="http://127.0.0.1:$port"
    dbfile="$work/data/kelvra.db"
    for _ in $(seq 1 200); do
        curl -s -o /dev/null "$base/api/auth/setup" && break
        sleep 0.05
    done
    curl -sf -D "$work/setup.headers" -o /dev/null -X POST "$base/api/auth/setup" \
        -d '{"username":"bench","password":"bench-password"}'
    cookie=$(sed -n 's/^[Ss]et-[Cc]ookie: \(_kelvra=[^;]*\).*/\1/p' "$work/setup.headers")
    [ -n "$cookie" ] || { echo "setup gave no session cookie" >&2; exit 1; }
}

# seed SCALE: 2,000 x SCALE tasks of user 1 (mixed intervals, some archived or ended) with 50
# completion months each (2021-01 to 2025-02), so 100,000 x SCALE completions.
seed() {
    local tasks=$((2000 * $1))
    sqlite3 -cmd ".timeout 10000" "$dbfile" <<SQL
PRAGMA foreign_keys = ON;
BEGIN;
WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < $tasks)
INSERT INTO tasks (title, type, metadata, created_at, start_date, end_date, user_id, interval,
                   archived_at)
SELECT 'Task ' || i,
       CASE i % 4 WHEN 0 THEN 'payment' WHEN 1 THEN 'subscription' WHEN 2 THEN 'bill'
                  ELSE 'reminder' END,
       '{"amount":"12.50"}',
       '2020-01-01T00:00:00Z',
       printf('%04d-%02d', 2021 + (i % 48) / 12, (i % 12) + 1),
       CASE WHEN i % 17 = 0 THEN '2024-10' ELSE NULL END,
       1,
       CASE i % 7 WHEN 3 THEN 3 WHEN 4 THEN 12 WHEN 5 THEN 2 WHEN 6 THEN 6 ELSE 1 END,
       CASE WHEN i % 10 = 0 THEN '2024-12-01T00:00:00Z' ELSE NULL END
FROM n;
WITH RECURSIVE m(k) AS (SELECT 0 UNION ALL SELECT k + 1 FROM m WHERE k < 49)
INSERT INTO completions (task_id, month, amount, skipped, completed_at)
SELECT t.id, printf('%04d-%02d', 2021 + k / 12, k % 12 + 1),
       CASE WHEN k % 3 = 0 THEN '' ELSE '10.00' END, CASE WHEN k % 9 = 0 THEN 1 ELSE 0 END,
       '2025-01-05T10:00:00Z'
FROM tasks t CROSS JOIN m WHERE t.user_id = 1;
COMMIT;
SQL
}

# request_seconds RUNS CURL_ARGS...: mean seconds of one request by curl's own clock, from the
# start of the connection to the last byte of the answer. That leaves out curl's start-up (about
# 10 ms here, mostly loading its libraries), which is the client's time, not the server's; the
# sqlite3 shell's start-up (about 3 ms) stays in its figure.
request_seconds() {
    python3 - "$@" <<'PY'
import subprocess, sys
runs, args = int(sys.argv[1]), sys.argv[2:]
cmd = ["curl", "-sf", "-o", "/dev/null", "-w", "%{time_total}"] + args
subprocess.run(cmd, check=True, stdout=subprocess.DEVNULL)  # warm-up
total = sum(float(subprocess.run(cmd, check=True, capture_output=True, text=True).stdout)
            for _ in range(runs))
print(f"{total / runs:.4f}")
PY
}

# seconds RUNS COMMAND...: mean wall-clock seconds of one run of the command.
seconds() {
    python3 - "$@" <<'PY'
import subprocess, sys, time
runs, cmd = int(sys.argv[1]), sys.argv[2:]
subprocess.run(cmd, check=True, stdout=subprocess.DEVNULL)  # warm-up
start = time.perf_counter()
for _ in range(runs):
    subprocess.run(cmd, check=True, stdout=subprocess.DEVNULL)
print(f"{(time.perf_counter() - start) / runs:.4f}")
PY
}
