#!/usr/bin/env bash
# Start-up time of commands that need no network, measured with hyperfine (no shell in between).
# Usage: bench/startup.sh [path/to/vantrel] [extra hyperfine arguments...]
# The binary defaults to build/vantrel; HOME is a throw-away directory, so no profile or
# credential of the user is read.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
bin=${1:-$root/build/vantrel}
shift $(($# > 0 ? 1 : 0))
bin=$(realpath "$bin")

command -v hyperfine >/dev/null || { echo "hyperfine is not installed (scripts/setup.sh --test)" >&2; exit 1; }
[[ -x "$bin" ]] || { echo "no executable at $bin" >&2; exit 1; }

home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
export HOME=$home
unset XDG_CONFIG_HOME VANTREL_TOKEN VANTREL_CREDENTIAL_STORE

echo "binary: $bin"
echo "shared libraries loaded at start:"
ldd "$bin" | awk '{print "  " $1}'

hyperfine -N --warmup 50 --min-runs 300 "$@" \
  -n "vantrel --version" "$bin --version" \
  -n "vantrel commands --json" "$bin commands --json" \
  -n "vantrel config show --json" "$bin config show --json"
