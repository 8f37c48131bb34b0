#!/usr/bin/env bash
# Soak run: the server on a fresh SQLite data directory under mixed load from 64 busy, 2,000 idle
# and 200 slow connections for 10 minutes, with throughput, latency, errors, RSS, threads and open
# fds every minute and a verdict on whether RSS levelled off (the load itself is bench/soak.py).
#   bench/soak.sh                         uses build/kelvra (build it first; nothing is built here)
#   KELVRA_BINARY=path bench/soak.sh
#   SOAK_MINUTES=10 REPORT_SECONDS=60 BUSY=64 IDLE=2000 SLOW=200 USERS=8 LOGIN_SECONDS=2
# Everything runs on 127.0.0.1 on a free port; the server is stopped on exit. Afterwards the
# server's log lines are summarised by message, so the cause of any 500 is in the output.
BENCH=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
# shellcheck source=common.sh
source "$BENCH/common.sh"

# Both the server and the load generator hold one descriptor per connection, about 2,300 each.
fds=$(ulimit -Hn)
[ "$fds" = unlimited ] && fds=8192
ulimit -n "$((fds < 8192 ? fds : 8192))"
if [ "$(ulimit -n)" -lt 4096 ]; then
    echo "the open-file limit is $(ulimit -n); the soak needs 4096" >&2
    exit 1
fi

start_server
echo "binary: $BINARY; load average: $(cut -d' ' -f1-3 /proc/loadavg); open-file limit $(ulimit -n)"
status=0
SOAK_ADMIN_COOKIE=$cookie python3 "$BENCH/soak.py" "${base##*:}" "$server_pid" || status=$?
echo "load average at the end: $(cut -d' ' -f1-3 /proc/loadavg)"
echo
echo "== server log, by message (dates stripped)"
sed 's#^[0-9/]* [0-9:]* ##' "$work/server.err" | sort | uniq -c | sort -rn | head -20
exit "$status"
