#!/bin/bash
# Runs the recipes of the README with the installed program, as a user
# would: installs the build into a temporary folder, then runs every ```sh
# block in order in an empty temporary folder, with $PREFIX the
# installation, $SHARED the shared corpus (when present), the installed bin
# first on PATH and no search-path variables set.  A "<!-- needs: FILE -->"
# line before a block skips the block when FILE is absent (and fails the
# test with ZARVO_NOSKIP=1).  A recipe fails
# when it fails or warns that something was not found; every PostScript
# file the recipes leave must render in Ghostscript without an error.
# Usage: recipes.sh BUILD_DIR SOURCE_DIR
set -uo pipefail
build=$1
src=$2
# What is missing skips (status 77), or fails with ZARVO_NOSKIP=1.
skipstatus=77
[ "${ZARVO_NOSKIP:-}" = 1 ] && skipstatus=1
command -v gs >/dev/null || { echo "Ghostscript (gs) is not installed"; exit $skipstatus; }
top=$(mktemp -d)
trap 'rm -rf "$top"' EXIT
prefix=$top/prefix
work=$top/work
mkdir -p "$work" "$top/home"
if ! cmake --install "$build" --prefix "$prefix" >"$top/install.log" 2>&1; then
  cat "$top/install.log"
  echo "FAILED: cmake --install"
  exit 1
fi
shared=
[ -d "$src/../shared" ] && shared=$(cd "$src/../shared" && pwd)

# The blocks, each as a file, with what it needs.
awk -v dir="$top" '
  /^<!-- needs: .* -->$/ { needs = $0; sub(/^<!-- needs: /, "", needs); sub(/ -->$/, "", needs); next }
  /^```sh$/ { n++; file = sprintf("%s/recipe%02d.sh", dir, n); print needs > (file ".needs"); inblock = 1; needs = ""; next }
  inblock && /^```$/ { inblock = 0; close(file); next }
  inblock { print > file; next }
  { if ($0 != "") needs = "" }
' "$src/README.md"

status=0
ran=0
for r in "$top"/recipe*.sh; do
  [ -e "$r" ] || { echo "FAILED: no recipes found"; exit 1; }
  need=$(cat "$r.needs")
  need=${need//\$SHARED/$shared}
  if [ -n "$need" ] && [ ! -e "$need" ]; then
    echo "skipped $(basename "$r"): needs $need"
    [ $skipstatus = 1 ] && status=1
    continue
  fi
  echo "== $(basename "$r")"
  sed 's/^/   /' "$r"
  if ! (cd "$work" && env -u TEXFONTS -u TEXPKS -u TEXPACKED -u PKFONTS -u VFFONTS -u ZARVOHEADERS \
        -u TEXCONFIG -u TEXINPUTS -u TEXPICTS -u PRINTER -u ZARVO_DRIVES \
        HOME="$top/home" PREFIX="$prefix" SHARED="$shared" PATH="$prefix/bin:$PATH" \
        bash -e -o pipefail "$r") 2>"$top/err"; then
    cat "$top/err"
    echo "FAILED: $(basename "$r")"
    status=1
  elif grep -E "not found|can't|Couldn't|too complex" "$top/err"; then
    # A recipe that loses fonts or files is broken even when it ends well.
    echo "FAILED: $(basename "$r") warns"
    status=1
  fi
  ran=$((ran + 1))
done

# What the recipes wrote must be PostScript that Ghostscript renders.
for ps in "$work"/*.ps; do
  [ -e "$ps" ] || continue
  if ! gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=nullpage "$ps" >"$top/gs.log" 2>&1 ||
      grep -q 'Error' "$top/gs.log"; then
    echo "FAILED: Ghostscript on $(basename "$ps"):"
    head -n 20 "$top/gs.log"
    status=1
  fi
done
echo "$ran recipes run; files left: $(cd "$work" && ls | tr '\n' ' ')"
exit $status
