#!/usr/bin/env bash
# The fixed cost of a network command against its floor: `runner get --id 1` against a loopback
# server that answers at once (bench/answer_server.py), beside `--version`, and beside a C program
# linked with libcurl (bench/curl_floor.c) that only sets libcurl up, and that makes the same GET.
# Wall times with hyperfine in one run (compare ratios on a shared machine), then instructions
# (valgrind --tool=callgrind) and page faults (perf stat), which move less with the load.
# Usage: [RUNS=200] bench/fixed_cost.sh [path/to/vantrel] [extra hyperfine arguments...]
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
bin=${1:-$root/build/vantrel}
shift $(($# > 0 ? 1 : 0))
bin=$(realpath "$bin")

command -v hyperfine >/dev/null || { echo "hyperfine is not installed (scripts/setup.sh --test)" >&2; exit 1; }
[[ -x "$bin" ]] || { echo "no executable at $bin" >&2; exit 1; }

work=$(mktemp -d)
server_pid=""
cleanup() {
  if [[ -n "$server_pid" ]]; then kill "$server_pid" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT
export HOME=$work
unset XDG_CONFIG_HOME VANTREL_CREDENTIAL_STORE
export VANTREL_TOKEN=bench-token

cc -O2 -o "$work/curl_floor" "$root/bench/curl_floor.c" -lcurl
python3 "$root/bench/answer_server.py" >"$work/server.out" &
server_pid=$!
for _ in $(seq 1 100); do
  [[ -s "$work/server.out" ]] && break
  sleep 0.1
done
port=$(head -n 1 "$work/server.out")
[[ -n "$port" ]] || { echo "the answer server did not start" >&2; exit 1; }
url="http://127.0.0.1:$port"
"$bin" config set-api --profile default --url "$url" --json >/dev/null
"$bin" runner get --id 1 --json >"$work/out" || { echo "runner get failed: $(head -c 300 "$work/out")" >&2; exit 1; }
"$work/curl_floor" "$url/rest/runner/1" || { echo "the floor's GET failed" >&2; exit 1; }

hyperfine -N --warmup 20 --min-runs "${RUNS:-200}" "$@" \
  -n "C program, libcurl set up" "$work/curl_floor" \
  -n "C program, libcurl set up and one GET" "$work/curl_floor $url/rest/runner/1" \
  -n "vantrel --version" "$bin --version" \
  -n "vantrel runner get --id 1 --json" "$bin runner get --id 1 --json"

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
