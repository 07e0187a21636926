# The set-up the benchmark scripts share; sourced, not run.
#   bench_binary [path]       root (the tree) and bin (the path given, else build/vantrel), checked
#   bench_home                a throw-away HOME, removed at exit with any server bench_serve started,
#                             so no profile or credential of the user is read
#   bench_serve LINES CMD...  starts a local server that prints its port on its first line, waits
#                             for LINES lines of its output (in $HOME/server.out), sets port and
#                             points the default profile at it, with a dummy token in VANTREL_TOKEN

bench_binary() {
  root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
  bin=$(realpath "${1:-$root/build/vantrel}")
  command -v hyperfine >/dev/null || { echo "hyperfine is not installed (scripts/setup.sh --test)" >&2; exit 1; }
  [[ -x "$bin" ]] || { echo "no executable at $bin" >&2; exit 1; }
}

bench_server_pid=""
bench_tmp=""
bench_cleanup() {
  if [[ -n "$bench_server_pid" ]]; then kill "$bench_server_pid" 2>/dev/null || true; fi
  if [[ -n "$bench_tmp" ]]; then rm -rf "$bench_tmp"; fi
}

bench_home() {
  bench_tmp=$(mktemp -d)
  export HOME=$bench_tmp
  trap bench_cleanup EXIT
  unset XDG_CONFIG_HOME VANTREL_TOKEN VANTREL_CREDENTIAL_STORE
}

bench_serve() {
  local lines=$1
  shift
  "$@" >"$HOME/server.out" &
  bench_server_pid=$!
  for _ in $(seq 1 200); do
    [[ $(wc -l <"$HOME/server.out") -ge $lines ]] && break
    sleep 0.1
  done
  port=$(head -n 1 "$HOME/server.out")
  [[ -n "$port" ]] || { echo "the bench server did not start: $*" >&2; exit 1; }
  export VANTREL_TOKEN=bench-token
  "$bin" config set-api --profile default --url "http://127.0.0.1:$port" --json >/dev/null
}
