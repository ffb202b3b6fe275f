#!/bin/bash
# tools/fuzz.sh TARGET|all SECONDS
#
# Builds the fuzz targets as libFuzzer programs with the address and
# undefined-behaviour sanitizers (clang, in build-fuzz/) and runs one target,
# or every target in turn, for SECONDS each.  Each target starts from its
# seeds (fuzz/corpus/<name>, the shared corpus's files of its kind) and keeps
# what it grows in fuzz/runs/<target>/corpus; an input that crashes, hangs
# or trips a sanitizer is kept in fuzz/runs/<target>/findings.  Prints one
# line per target with its executions; exits 1 when any target found
# something.
#
# FUZZJOBS runs that many targets at once (default 1); FUZZRUNS moves
# fuzz/runs; FUZZBUILD moves build-fuzz; JOBS is the build's parallelism.
set -uo pipefail
cd "$(dirname "$0")/.."
root=$PWD
if [ $# -ne 2 ] || ! [[ $2 =~ ^[0-9]+$ ]]; then
  echo "usage: tools/fuzz.sh TARGET|all SECONDS" >&2
  exit 2
fi
what=$1
seconds=$2
build=${FUZZBUILD:-$root/build-fuzz}
runs=${FUZZRUNS:-$root/fuzz/runs}
shared=$(cd "$root/../shared" 2>/dev/null && pwd || true)

alltargets() {
  for f in "$root"/fuzz/fuzz*.cpp; do
    n=$(basename "$f" .cpp)
    [ "$n" = fuzzrun ] || echo "$n"
  done
}
if [ "$what" = all ]; then
  targets=$(alltargets)
else
  # One target, or several separated by blanks.
  targets=$what
  for t in $targets; do
    [ -f "$root/fuzz/$t.cpp" ] || { echo "no fuzz target $t (fuzz/$t.cpp)" >&2; exit 2; }
  done
fi

CC=clang CXX=clang++ cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DZARVO_FUZZ=ON -DZARVO_SANITIZE=ON -DZARVO_TESTS=OFF >/dev/null || exit 1
cmake --build "$build" -j "${JOBS:-$(nproc)}" --target $targets >/dev/null || {
  cmake --build "$build" -j 1 --target $targets; exit 1; }

# The seeds of a target beside its own corpus folder, and the longest input
# it is given.
seeds() {
  local s=
  case $1 in
    fuzzdvi) s="corpus/dvi realtex/dvi" ;;
    fuzzpk) s="corpus/pk" ;;
    fuzztfm) s="corpus/tfm realtex/tfm" ;;
    fuzzvf) s="corpus/vf realtex/vf" ;;
    fuzzimage) s="corpus/images" ;;
    fuzzmap) s="corpus/map realtex/map" ;;
    fuzztype1) s="corpus/type1 realtex/type1 corpus/enc" ;;
    fuzzfigure) s="corpus/figures" ;;
    fuzzheader) s="corpus/enc realtex/enc realtex/headers corpus/type1 realtex/type1" ;;
    fuzzfigurecomments) s="corpus/figures" ;;
  esac
  for d in $s; do [ -n "$shared" ] && [ -d "$shared/$d" ] && echo "$shared/$d"; done
  case $1 in
    fuzzconfig) echo "$root/headers/config.ps" ;;
    fuzzheader) echo "$root/headers" ;;
  esac
  local own=$root/fuzz/corpus/${1#fuzz}
  [ -d "$own" ] && echo "$own"
}
maxlen() {
  case $1 in
    fuzzdvi|fuzzvf|fuzzspecial|fuzzfigurecomments) echo 20000 ;;
    fuzztype1) echo 200000 ;;
    fuzzheader|fuzzfontlib|fuzzpk|fuzzimage|fuzzfigure) echo 65536 ;;
    *) echo 8192 ;;
  esac
}

runone() {
  local t=$1 dir=$runs/$1
  mkdir -p "$dir/corpus" "$dir/findings"
  local seeddirs=()
  while read -r d; do
    if [ -d "$d" ]; then seeddirs+=("$d"); else
      mkdir -p "$dir/seeds" && cp -f "$d" "$dir/seeds/" && seeddirs+=("$dir/seeds"); fi
  done < <(seeds "$t")
  local env=()
  # The DVI and VF targets find the corpus's fonts, so that its documents
  # and virtual fonts get through their pages.
  case $t in fuzzdvi|fuzzvf) [ -n "$shared" ] && env=(FUZZ_CORPUS="$shared/corpus") ;; esac
  env "${env[@]}" ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=0} \
    UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1} \
    "$build/bin/$t" -max_total_time="$seconds" -max_len="$(maxlen "$t")" -timeout=30 \
      -rss_limit_mb=2560 -print_final_stats=1 -artifact_prefix="$dir/findings/" \
      "$dir/corpus" "${seeddirs[@]}" >"$dir/log" 2>&1
  local status=$?
  local execs files found
  execs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$dir/log" | tail -1)
  files=$(find "$dir/corpus" -type f | wc -l)
  found=$(find "$dir/findings" -type f | wc -l)
  printf '%-20s %10s executions in %ss, corpus %s files, findings %s%s\n' "$t" "${execs:-?}" \
    "$seconds" "$files" "$found" "$([ $status -ne 0 ] && echo " (status $status, see $dir/log)")"
  [ $status -eq 0 ] && [ "$found" -eq 0 ]
}

status=0
jobs=${FUZZJOBS:-1}
running=0
for t in $targets; do
  if [ "$running" -ge "$jobs" ]; then
    wait -n || status=1
    running=$((running - 1))
  fi
  runone "$t" &
  running=$((running + 1))
done
while [ "$running" -gt 0 ]; do
  wait -n || status=1
  running=$((running - 1))
done
exit $status
