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
floor=${FLOOR:-/tmp/floor_fetch}
[[ -x $floor ]] || { echo "no floor binary at $floor (see ../shared/bench/floor/README.md)" >&2; exit 1; }
bench_home
home=$HOME
bench_serve 1 python3 "$root/../shared/bench/floor/list_server.py" "$count"

args=(-n floor "$floor http://127.0.0.1:$port/rest/runner json")
for spec in "$@"; do args+=(-n "${spec%%=*}" "${spec#*=}"); done
hyperfine -N --warmup 3 --runs "$runs" --export-json "$home/times.json" "${args[@]}" >/dev/null

python3 - "$home/times.json" <<'PY'
import json, sys
results = json.load(open(sys.argv[1]))["results"]
floor = results[0]
for r in results:
    print(f"{r['command']:<16} mean {r['mean'] * 1000:7.1f} ms  median {r['median'] * 1000:7.1f} ms"
          f"  user+sys {(r['user'] + r['system']) * 1000:7.1f} ms  x{r['mean'] / floor['mean']:5.2f} of the floor"
          f" (cpu x{(r['user'] + r['system']) / (floor['user'] + floor['system']):5.2f})")
PY
for spec in "$@"; do
  # shellcheck disable=SC2086
  kib=$(/usr/bin/time -f %M ${spec#*=} 2>&1 >/dev/null | tail -n 1)
  awk -v name="${spec%%=*}" -v kib="$kib" 'BEGIN { printf "%-16s peak %6.1f MiB\n", name, kib / 1024 }'
done
