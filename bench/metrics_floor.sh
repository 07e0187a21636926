#!/usr/bin/env bash
# `runner metrics` against the floor of ../shared/bench/floor/ on the same answer:
# bench/serve_runners.py serves its 16 MiB monitoring answer (and the runner list the command
# joins it with) on 127.0.0.1; the floor (floor_fetch on the monitoring URL) and each given
# command run in one hyperfine call, then the peak resident memory of each command.
# Usage: bench/metrics_floor.sh RUNS "name=command args" ...
#   e.g. bench/metrics_floor.sh 30 "json=build/vantrel runner metrics --json" \
#          "jsonl=build/vantrel runner metrics --output jsonl" "human=build/vantrel runner metrics"
# FLOOR (default /tmp/floor_fetch) is the floor's binary, built as its README says. HOME is a
# throw-away directory with one profile pointing at the server, written by VANTREL (default
# build/vantrel).
set -euo pipefail
source "$(dirname "$0")/bench_env.sh"

runs=$1
shift
bench_binary "${VANTREL:-}"  # writes the profile
bench_home
bench_serve 3 python3 "$root/bench/serve_runners.py"
bench_floor "http://127.0.0.1:$port/rest/runner/monitoring?range=24h" "$runs" "$@"
