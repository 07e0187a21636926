#!/usr/bin/env bash
# Builds the fuzz targets of fuzz/ with clang, libFuzzer, AddressSanitizer and
# UndefinedBehaviorSanitizer, and runs each for a short bounded time on its corpus in
# fuzz/corpus/<target>/. A crash, a leak, a sanitizer report, a broken property or a slow input
# fails the run. Where clang++ with libFuzzer is missing, says so and succeeds.
#   scripts/fuzz.sh [seconds per target (20)] [target...]
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${1:-20}
shift || true
build=build-fuzz

probe=$(mktemp -d)
trap 'rm -rf "$probe"' EXIT
printf '#include <cstddef>\n#include <cstdint>\nextern "C" int LLVMFuzzerTestOneInput(const uint8_t*, size_t) { return 0; }\n' \
  >"$probe/probe.cpp"
if ! command -v clang++ >/dev/null ||
  ! clang++ -fsanitize=fuzzer,address,undefined "$probe/probe.cpp" -o "$probe/probe" 2>/dev/null; then
  echo "fuzzing skipped: clang++ with libFuzzer is not installed (scripts/setup.sh --test installs it)"
  exit 0
fi

CC=clang CXX=clang++ cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVANTREL_FUZZ=ON >/dev/null
cmake --build "$build" -j "${FUZZ_JOBS:-$(nproc)}" --target fuzzers

if (($# == 0)); then
  set -- $(ls fuzz/corpus)
fi
export ASAN_OPTIONS="halt_on_error=1:detect_leaks=1"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"
failed=()
for target in "$@"; do
  # New inputs go to a scratch folder, so the corpus in the repository stays as committed.
  scratch="$build/fuzz/scratch/$target"
  findings="$build/fuzz/findings/$target"
  rm -rf "$scratch"
  mkdir -p "$scratch" "$findings"
  log="$build/fuzz/$target.log"
  if "$build/fuzz/fuzz_$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
    -artifact_prefix="$findings/" "$scratch" "fuzz/corpus/$target" >"$log" 2>&1; then
    echo "fuzz $target: $(grep -o 'Done [0-9]* runs' "$log" | tail -1 || true), no finding"
  else
    echo "fuzz $target: FINDING (input kept in $findings/)"
    tail -n 40 "$log"
    failed+=("$target")
  fi
done
if ((${#failed[@]})); then
  echo "fuzzing found faults in: ${failed[*]}"
  exit 1
fi
