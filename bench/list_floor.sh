#!/usr/bin/env bash
# `runner list` against the floor of ../shared/bench/floor/: list_server.py serves COUNT runners
# on 127.0.0.1, and the floor (floor_fetch URL json) and each given command run in one hyperfine
# call; then the peak resident memory of each command (/usr/bin/time -f %M).
# Usage: bench/list_floor.sh COUNT RUNS "name=command args" ...
#   e.g. bench/list_floor.sh 2000 30 "json=build/vantrel runner list --json" "human=build/vantrel runner list"
# FLOOR (default /tmp/floor_fetch) is the floor's binary, built as its README says. HOME is a
# throw-away directory with one profile pointing at the server, written by VANTREL (default
# build/vantrel).
set -euo pipefail
source "$(dirname "$0")/bench_env.sh"

count=$1
runs=$2
shift 2
bench_binary "${VANTREL:-}"  # writes the profile
bench_home
bench_serve 1 python3 "$root/../shared/bench/floor/list_server.py" "$count"
bench_floor "http://127.0.0.1:$port/rest/runner" "$runs" "$@"
