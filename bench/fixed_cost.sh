#!/usr/bin/env bash
# The fixed cost of a network command against its floor: `runner get --id 1` against a loopback
# server that answers at once (bench/answer_server.py), beside `--version`, and beside a C program
# linked with libcurl (bench/curl_floor.c) that only sets libcurl up, and that makes the same GET.
# Wall times with hyperfine in one run, and in turns (bench/alternate.c; compare ratios on a
# shared machine), then instructions (valgrind --tool=callgrind) and page faults (perf stat),
# which move less with the load.
# Usage: [RUNS=200] bench/fixed_cost.sh [path/to/vantrel] [extra hyperfine arguments...]
set -euo pipefail
source "$(dirname "$0")/bench_env.sh"

bench_binary "${1:-}"
shift $(($# > 0 ? 1 : 0))
bench_home
work=$HOME
cc -O2 -o "$work/curl_floor" "$root/bench/curl_floor.c" -lcurl
cc -O2 -o "$work/alternate" "$root/bench/alternate.c"
bench_serve 1 python3 "$root/bench/answer_server.py"
url="http://127.0.0.1:$port"
"$bin" runner get --id 1 --json >"$work/out" || { echo "runner get failed: $(head -c 300 "$work/out")" >&2; exit 1; }
"$work/curl_floor" "$url/rest/runner/1" || { echo "the floor's GET failed" >&2; exit 1; }

hyperfine -N --warmup 20 --min-runs "${RUNS:-200}" "$@" \
  -n "C program, libcurl set up" "$work/curl_floor" \
  -n "C program, libcurl set up and one GET" "$work/curl_floor $url/rest/runner/1" \
  -n "vantrel --version" "$bin --version" \
  -n "vantrel runner get --id 1 --json" "$bin runner get --id 1 --json"

echo "the same in turns (bench/alternate.c), which a drifting load hits alike:"
"$work/alternate" "${RUNS:-200}" "$work/curl_floor" "$work/curl_floor $url/rest/runner/1" "$bin --version" \
  "$bin runner get --id 1 --json"

if command -v valgrind >/dev/null; then
  echo "instructions (callgrind):"
  for run in "$work/curl_floor" "$work/curl_floor $url/rest/runner/1" "$bin --version" "$bin runner get --id 1 --json"; do
    # shellcheck disable=SC2086
    n=$(valgrind --tool=callgrind --callgrind-out-file=/dev/null $run 2>&1 >/dev/null | sed -n 's/.*Collected : //p')
    printf "  %12s  %s\n" "$n" "${run/#$work\//}"
  done
fi
if command -v perf >/dev/null; then
  echo "page faults (perf stat, mean of 20):"
  for run in "$work/curl_floor" "$work/curl_floor $url/rest/runner/1" "$bin --version" "$bin runner get --id 1 --json"; do
    # shellcheck disable=SC2086
    n=$(perf stat -x, -e page-faults -r 20 $run 2>&1 >/dev/null | awk -F, '/page-faults/ {print $1}')
    printf "  %12s  %s\n" "$n" "${run/#$work\//}"
  done
fi
