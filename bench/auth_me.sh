#!/usr/bin/env bash
# Load benchmark of GET /api/auth/me, signed in by session cookie and by API token, against the
# ceiling of nginx serving a static file of the same body size on the same machine.
#   bench/auth_me.sh            uses build/kelvra (build it first; this script builds nothing)
#   KELVRA_BINARY=path bench/auth_me.sh
#   DURATION=10s CONNECTIONS=64 THREADS=2 are the wrk settings and may be overridden.
# Everything runs on 127.0.0.1 on free ports; everything started here is stopped on exit.
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

start_server
token=$(curl -sf -X POST "$base/api/auth/tokens" -H "Cookie: $cookie" -d '{"name":"bench"}' |
    sed -n 's/.*"plaintext":"\([^"]*\)".*/\1/p')
[ -n "$token" ] || { echo "no API token issued" >&2; exit 1; }
me=$(curl -sf "$base/api/auth/me" -H "Authorization: Bearer $token")
echo "GET /api/auth/me answers ${#me} bytes: $me"

run_wrk cookie "$base/api/auth/me" -H "Cookie: $cookie"
run_wrk bearer "$base/api/auth/me" -H "Authorization: Bearer $token"
stop_server

static_file me.json "$((${#me} + 1))"
start_nginx
wait_for "$nginx_base/me.json"
run_wrk nginx "$nginx_base/me.json"

summary cookie bearer nginx
ratio cookie nginx
ratio bearer nginx
