#!/bin/bash
# Builds the program twice (plain, and with the address and undefined-behaviour
# sanitizers) and runs every test in both builds.  Prints a short summary:
# per build the compiler warnings and the tests passed, and the name and
# output of every failure; the full log goes to build-test.log (TEST_LOG sets
# another file).  The last line reads "N passed, N failed".  Exits non-zero
# on any failure.  JOBS sets the parallelism (default: the number of cores);
# arguments go to ctest (-R PATTERN runs some of the tests).
set -uo pipefail
cd "$(dirname "$0")/.."
jobs=${JOBS:-$(nproc)}
log=${TEST_LOG:-$PWD/build-test.log}
: >"$log"
passed=0
failed=0
status=0
for kind in plain sanitize; do
  dir=build-test-$kind
  flag=OFF; [ $kind = sanitize ] && flag=ON
  echo "== $kind build" >>"$log"
  if ! { cmake -S . -B $dir -G Ninja -DZARVO_SANITIZE=$flag && cmake --build $dir -j "$jobs"; } >>"$log" 2>&1; then
    echo "$kind build: FAILED to build; the end of the log:"
    tail -n 40 "$log"
    failed=$((failed + 1))
    status=1
    continue
  fi
  # Warnings of this build's compilations (a rebuild compiles only what changed).
  warnings=$(sed -n "/^== $kind build/,\$p" "$log" | grep -c 'warning:' || true)
  echo "== $kind tests" >>"$log"
  out=$(mktemp)
  ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1} UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1} \
    ctest --test-dir $dir -j "$jobs" --output-on-failure "$@" >"$out" 2>&1
  rc=$?
  cat "$out" >>"$log"
  # ctest's count line: "100% tests passed, 0 tests failed out of 524".
  line=$(grep -E '^[0-9]+% tests passed, [0-9]+ tests? failed out of [0-9]+' "$out" | tail -n 1)
  total=$(sed -E 's/.* out of ([0-9]+).*/\1/' <<<"$line")
  bad=$(sed -E 's/.*passed, ([0-9]+) tests? failed.*/\1/' <<<"$line")
  if [ -z "$line" ]; then
    total=0
    bad=1
  fi
  good=$((total - bad))
  passed=$((passed + good))
  failed=$((failed + bad))
  echo "$kind build: $warnings compiler warnings; $good of $total tests passed"
  if [ "$warnings" -gt 0 ]; then
    sed -n "/^== $kind build/,/^== $kind tests/p" "$log" | grep 'warning:' | head -n 20 | sed 's/^/  /'
  fi
  if [ $rc -ne 0 ] || [ "$bad" -ne 0 ]; then
    status=1
    # Each failed test's status line and its output (up to 60 lines), up to
    # the next test's status line.
    awk '
      /^ *[0-9]+\/[0-9]+ Test +#[0-9]+: / { show = ($0 ~ /\*\*\*|Failed|Not Run|Timeout|Exception/); n = 0 }
      /^[0-9]+% tests passed/ { show = 0 }
      show && n < 61 { print "  " $0; n++ }
    ' "$out"
    grep -A 1000 'The following tests FAILED' "$out" | sed 's/^/  /'
    [ -z "$line" ] && tail -n 20 "$out" | sed 's/^/  /'
  fi
  rm -f "$out"
done
echo "full log: $log"
echo "$passed passed, $failed failed"
exit $status
