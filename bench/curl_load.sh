#!/usr/bin/env bash
# Where the ~10 ms of a command's first request go: opening libcurl and its dependencies, binding
# them, their initialisers and curl_global_init. Builds bench/curl_load.c and runs it as fresh
# processes, the configurations interleaved so that a changing machine load hits all alike.
# Prints the median milliseconds of each step, the number of relocations the loader makes
# (LD_DEBUG=statistics), and the median time of each library opened on its own in load order.
# Usage: bench/curl_load.sh [runs, default 300]
set -euo pipefail

runs=${1:-300}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cc -O2 -o "$work/curl_load" "$(dirname "$0")/curl_load.c" -ldl

median() { sort -n | awk '{v[NR] = $1} END {printf "%6.2f", v[int((NR + 1) / 2)]}'; }

configs=("libcurl.so.4" "lazy libcurl.so.4")
for i in $(seq "$runs"); do
  for k in "${!configs[@]}"; do
    # shellcheck disable=SC2086
    "$work/curl_load" ${configs[$k]} >>"$work/run.$k"
  done
done
echo "median ms over $runs runs: dlopen, curl_global_init, curl_easy_init"
for k in "${!configs[@]}"; do
  printf "  %-8s" "$( [[ ${configs[$k]} == lazy* ]] && echo LAZY || echo NOW)"
  for col in 1 2 3; do cut -d' ' -f$col "$work/run.$k" | median; done
  echo
done

echo "relocations made by the loader for libcurl (LD_DEBUG=statistics, RTLD_NOW):"
LD_DEBUG=statistics "$work/curl_load" libcurl.so.4 2>&1 >/dev/null | grep -E "final number of relocations" | sed 's/^ *[0-9]*:[[:space:]]*/  /'

# The dependencies in the order the loader initialises them, each opened on its own (so each is
# mapped, relocated and initialised in turn): its share of the whole.
mapfile -t libs < <(LD_DEBUG=files "$work/curl_load" libcurl.so.4 2>&1 >/dev/null |
  awk '/calling init/ {print $NF}' | grep -v -e 'ld-linux' -e '/libc\.so')
for i in $(seq "$runs"); do "$work/curl_load" each "${libs[@]}" >>"$work/each"; done
echo "median ms of each library opened on its own, in load order (RTLD_NOW):"
for k in "${!libs[@]}"; do
  printf "  %-24s %s\n" "$(basename "${libs[$k]}")" "$(cut -d' ' -f$((k + 1)) "$work/each" | median)"
done | sort -k2 -n -r
