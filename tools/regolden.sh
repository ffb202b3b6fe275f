#!/bin/bash
# Re-records tests/corpus/golden.txt, the exact output of the corpus
# documents, after a change that is meant to change the output.  Only when
# the page tests (our pages rendered against the reference) pass in the same
# build: a record vouches for nothing by itself.  The diff of golden.txt
# then names the files, prologues and pages that changed.
#   tools/regolden.sh [BUILD-DIR]     (default: build)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
jobs=${JOBS:-4}
cmake --build "$build" -j "$jobs"
echo "== page tests"
ZARVO_NOSKIP=1 ctest --test-dir "$build" -j "$jobs" -R 'pages' --output-on-failure ||
  { echo "regolden.sh: the page tests fail; the record is left as it is" >&2; exit 1; }
echo "== recording"
ZARVO_GOLDEN_UPDATE=1 "$build/bin/test_corpus" --gtest_filter='corpus/golden*' >/dev/null
git --no-pager diff --stat -- tests/corpus/golden.txt
