#!/usr/bin/env bash
# Load benchmark of the month list: GET /api/tasks?month=2025-03 and
# GET /api/completions?month=2025-03 for a user with 50 tasks (a few of them completed that
# month), and POST /api/completions/toggle; each against nginx serving a static file of the same
# body size (nginx answers a POST to a file with 405, so its ceiling is a GET).
#   bench/month_list.sh         uses build/kelvra (build it first; this script builds nothing)
#   KELVRA_BINARY=path bench/month_list.sh
#   DURATION=10s CONNECTIONS=64 THREADS=2 are the wrk settings and may be overridden.
# Everything runs on 127.0.0.1 on free ports; everything started here is stopped on exit.
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

TASKS=50
COMPLETED=5
MONTH=2025-03

api() { # method path [body]
    curl -sf -X "$1" "$base$2" -H "Cookie: $cookie" -H 'Content-Type: application/json' \
        ${3:+-d "$3"}
}

start_server
task_ids=()
for i in $(seq 1 "$TASKS"); do
    id=$(api POST /api/tasks "{\"title\":\"Task $i\",\"type\":\"bill\",\"start_date\":\"2025-01\",\"interval\":1}" |
        sed -n 's/^{"id":\([0-9]*\).*/\1/p')
    [ -n "$id" ] || { echo "task $i was not created" >&2; exit 1; }
    task_ids+=("$id")
done
for id in "${task_ids[@]:0:$COMPLETED}"; do
    api POST /api/completions/toggle "{\"task_id\":$id,\"month\":\"$MONTH\"}" >/dev/null
done

tasks=$(api GET "/api/tasks?month=$MONTH")
completions=$(api GET "/api/completions?month=$MONTH")
# The toggled task is one without a completion; its answer alternates between two states.
toggle_body="{\"task_id\":${task_ids[$((TASKS - 1))]},\"month\":\"$MONTH\"}"
toggled=$(api POST /api/completions/toggle "$toggle_body")
echo "tasks: ${#tasks} bytes; completions: ${#completions} bytes; toggle: ${#toggled} bytes ($toggled)"
cat >"$work/toggle.lua" <<LUA
wrk.method = "POST"
wrk.body = '$toggle_body'
wrk.headers["Content-Type"] = "application/json"
LUA

run_wrk tasks "$base/api/tasks?month=$MONTH" -H "Cookie: $cookie"
run_wrk completions "$base/api/completions?month=$MONTH" -H "Cookie: $cookie"
run_wrk toggle "$base/api/completions/toggle" -H "Cookie: $cookie" -s "$work/toggle.lua"
stop_server

# Bodies ended by a newline answer with one byte more than the shell keeps.
static_file tasks.json "$((${#tasks} + 1))"
static_file completions.json "$((${#completions} + 1))"
static_file toggle.json "$((${#toggled} + 1))"
start_nginx
wait_for "$nginx_base/tasks.json"
run_wrk nginx-tasks "$nginx_base/tasks.json"
run_wrk nginx-compl "$nginx_base/completions.json"
run_wrk nginx-toggle "$nginx_base/toggle.json"

summary tasks completions toggle nginx-tasks nginx-compl nginx-toggle
ratio tasks nginx-tasks
ratio completions nginx-compl
ratio toggle nginx-toggle
