#!/usr/bin/env bash
# Start-up time of commands that need no network, measured with hyperfine (no shell in between).
# Usage: bench/startup.sh [path/to/vantrel] [extra hyperfine arguments...]
# The binary defaults to build/vantrel; HOME is a throw-away directory, so no profile or
# credential of the user is read.
set -euo pipefail
source "$(dirname "$0")/bench_env.sh"

bench_binary "${1:-}"
shift $(($# > 0 ? 1 : 0))
bench_home

echo "binary: $bin"
echo "shared libraries loaded at start:"
ldd "$bin" | awk '{print "  " $1}'

hyperfine -N --warmup 50 --min-runs 300 "$@" \
  -n "vantrel --version" "$bin --version" \
  -n "vantrel commands --json" "$bin commands --json" \
  -n "vantrel config show --json" "$bin config show --json"
