#!/bin/bash
# The include check, on the source tree and on a small tree that breaks its
# rules: an upward include is reported with its file, and so is a listed
# exception that no longer occurs, so that neither can pass unseen.
#   tests/tools/includefloors.sh SOURCE-DIR
set -uo pipefail
src=$1
check=$src/tools/checkincludes.sh
status=0

bash "$check" "$src" || { echo "FAIL: the source tree breaks the include floors" >&2; status=1; }

tree=$(mktemp -d)
trap 'rm -rf "$tree"' EXIT
mkdir -p "$tree/src/base" "$tree/src/output" "$tree/src/fonts" "$tree/src/specials"
printf '#include "base/base.h"\n#include "platform/platform.h"\n' > "$tree/src/base/fine.cpp"
printf '#include "dvi/dvi.h"\n' > "$tree/src/base/up.cpp"
printf '#include "specials/specials.h"\n' > "$tree/src/output/up.cpp"
printf '#include "fonts/type1.h"\n' > "$tree/src/output/headers.cpp"   # a listed exception
printf '#include "driver/config.h"\n' > "$tree/src/fonts/up.h"
errors=$(bash "$check" "$tree" 2>&1 >/dev/null); rc=$?
expect() {
  grep -qxF "$1" <<<"$errors" || { echo "FAIL: expected the line: $1" >&2; status=1; }
}
[ $rc -ne 0 ] || { echo "FAIL: a tree with upward includes passed" >&2; status=1; }
expect "src/base/up.cpp: includes dvi/dvi.h, a floor above base"
expect "src/output/up.cpp: includes specials/specials.h, a floor above output"
expect "src/fonts/up.h: includes driver/config.h, a floor above fonts"
expect "listed exception no longer occurs: output/psout.cpp -> fonts/type1.h"
if grep -q 'fine.cpp\|headers.cpp' <<<"$errors"; then
  echo "FAIL: an allowed include was reported:" >&2; echo "$errors" >&2; status=1
fi
exit $status
