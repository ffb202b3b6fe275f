#!/bin/bash
# Builds the program twice (plain, and with the address and undefined-behaviour
# sanitizers) and runs every test in both builds.  Exits non-zero on any
# failure.  JOBS sets the parallelism (default: the number of cores).
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=${JOBS:-$(nproc)}
status=0
for kind in plain sanitize; do
  dir=build-test-$kind
  flag=OFF; [ $kind = sanitize ] && flag=ON
  cmake -S . -B $dir -G Ninja -DZARVO_SANITIZE=$flag >/dev/null
  cmake --build $dir -j "$jobs"
  echo "== tests ($kind build)"
  ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1} UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1} \
    ctest --test-dir $dir -j "$jobs" --output-on-failure || status=1
done
exit $status
