#!/usr/bin/env bash
# Sets up the machine, builds vantrel and runs every test: once in a normal build and once under
# AddressSanitizer and UndefinedBehaviorSanitizer, where any report fails the run. A compiler
# warning fails both builds. Then every fuzz target runs for a short while (scripts/fuzz.sh); a
# finding fails the run.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh --test

jobs=$(nproc)
# Folders of their own: build/ is the user's, made with other options, and stays as it is.
cmake -S . -B build-test -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVANTREL_TESTS=ON \
  -DVANTREL_WERROR=ON >/dev/null
cmake --build build-test -j "$jobs"
ctest --test-dir build-test --output-on-failure -j "$jobs" --timeout 300

cmake -S . -B build-sanitize -G Ninja -DCMAKE_BUILD_TYPE=Debug -DVANTREL_SANITIZE=ON -DVANTREL_TESTS=ON \
  -DVANTREL_WERROR=ON >/dev/null
cmake --build build-sanitize -j "$jobs"
export ASAN_OPTIONS="halt_on_error=1:abort_on_error=0:detect_leaks=1:strict_string_checks=1"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"
export LSAN_OPTIONS="suppressions=$PWD/tests/lsan.supp:print_suppressions=0"
ctest --test-dir build-sanitize --output-on-failure -j "$jobs" --timeout 600

# About 20 seconds per target, after the clang build of the targets.
bash scripts/fuzz.sh 20
