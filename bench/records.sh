#!/usr/bin/env bash
# The record layer alone (bench/records.cpp): read, decode and write the 4 MiB runner list of
# bench/serve_runners.py, with the libraries of a build folder.
# Usage: bench/records.sh [build folder]   (default build; a RelWithDebInfo build for figures)
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=$(realpath "${1:-$root/build}")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

python3 -c 'import sys; sys.path.insert(0, sys.argv[1]); import serve_runners; sys.stdout.buffer.write(serve_runners.runner_list(2000))' \
  "$root/bench" >"$work/answer.json"
libs=()
for lib in commands_runner commands_core auth config api platform; do libs+=("$build/libvantrel_$lib.a"); done
g++ -std=c++20 -O2 -DNDEBUG -I"$root/src" "$root/bench/records.cpp" "${libs[@]}" -lre2 -ldl -o "$work/records"
"$work/records" "$work/answer.json"
