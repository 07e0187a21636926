#!/usr/bin/env bash
# Decoding and rendering of large answers: `runner list` on a list just under its 4 MiB limit
# (about 2,000 runners) and `runner metrics` on a monitoring answer just under 16 MiB, both
# served by bench/serve_runners.py on 127.0.0.1. Times with hyperfine (median) and peak memory
# with /usr/bin/time -v.
# Usage: bench/runner_list.sh [path/to/vantrel] [extra hyperfine arguments...]
# The binary defaults to build/vantrel; HOME is a throw-away directory holding only the profile
# that points at the local server, and the token is a dummy one in VANTREL_TOKEN.
set -euo pipefail
source "$(dirname "$0")/bench_env.sh"

bench_binary "${1:-}"
shift $(($# > 0 ? 1 : 0))
[[ -x /usr/bin/time ]] || { echo "/usr/bin/time is not installed (scripts/setup.sh --test)" >&2; exit 1; }
bench_home
home=$HOME
bench_serve 3 python3 "$root/bench/serve_runners.py"
tail -n +2 "$home/server.out"

for args in "runner list --json" "runner list" "runner metrics --json" "runner metrics"; do
  # shellcheck disable=SC2086
  "$bin" $args >"$home/out" || { echo "$args failed: $(head -c 300 "$home/out")" >&2; exit 1; }
  echo "$args: $(wc -c <"$home/out") bytes of output"
done

hyperfine -N --warmup 5 --min-runs 30 --export-json "$home/times.json" "$@" \
  -n "runner get (baseline)" "$bin runner get --id 1000 --json" \
  -n "runner list --json" "$bin runner list --json" \
  -n "runner list (human)" "$bin runner list" \
  -n "runner metrics --json" "$bin runner metrics --json" \
  -n "runner metrics (human)" "$bin runner metrics"

echo "median wall time (hyperfine):"
python3 - "$home/times.json" <<'PY'
import json, sys
for r in json.load(open(sys.argv[1]))["results"]:
    print(f"  {r['command']:<28} {r['median'] * 1000:6.1f} ms")
PY

echo "peak resident memory (/usr/bin/time -v):"
for args in "runner get --id 1000 --json" "runner list --json" "runner list" "runner metrics --json" \
  "runner metrics"; do
  # shellcheck disable=SC2086
  kib=$(/usr/bin/time -v "$bin" $args 2>&1 >/dev/null | awk -F': ' '/Maximum resident set size/ {print $2}')
  awk -v name="$args" -v kib="$kib" 'BEGIN { printf "  %-28s %6.1f MiB\n", name, kib / 1024 }'
done
