#!/usr/bin/env bash
# `runner list` against the floor of ../shared/bench/floor/: list_server.py serves COUNT runners
# on 127.0.0.1, and the floor (floor_fetch URL json) and each given command run in one hyperfine
# call; then the peak resident memory of each command (/usr/bin/time -f %M).
# Usage: bench/list_floor.sh COUNT RUNS "name=command args" ...
#   e.g. bench/list_floor.sh 2000 30 "json=build/vantrel runner list --json" "human=build/vantrel runner list"
# FLOOR (default /tmp/floor_fetch) is the floor's binary, built as its README says. HOME is a
# throw-away directory with one profile pointing at the server.
set -euo pipefail
source "$(dirname "$0")/bench_env.sh"

root=$(cd "$(dirname "$0")/.." && pwd)
count=$1
runs=$2
shift 2
server=$root/../shared/bench/floor/list_server.py

home=$(mktemp -d)
python3 "$server" "$count" >"$home/port" &
server_pid=$!
trap 'kill $server_pid 2>/dev/null || true; rm -rf "$home"' EXIT
for _ in $(seq 1 200); do
  [[ $(wc -l <"$home/port") -ge 1 ]] && break
  sleep 0.1
done
port=$(head -n 1 "$home/port")
export HOME=$home VANTREL_TOKEN=bench-token
unset XDG_CONFIG_HOME VANTREL_CREDENTIAL_STORE

first=${1#*=}
${first%% *} config set-api --profile default --url "http://127.0.0.1:$port" --json >/dev/null

bench_floor "http://127.0.0.1:$port/rest/runner" "$runs" "$@"
