#!/bin/bash
# Keeps the floors of src/: each folder may include its own headers and
# those of the folders below it, never one above.
#
#   floor 0  platform   the host (DOS names to host names, the console)
#   floor 1  base       messages and the fatal exit, memory and the string
#                       pool, byte sources, arithmetic, dimensions, path search
#   floor 2  output     output primitives, file copying, the document frame,
#                       paper, header list, bounding box, the page state
#   floor 3  fonts      font records, the order a font is located in, TFM,
#                       PK, virtual fonts, download, compression, libraries
#   floor 4  specials   the dispatch and one file per special family
#   floor 5  dvi        reading, planning, scanning, interpretation, sections
#   floor 6  driver     the main sequence, options, configuration
#
# The host layer sits under base rather than beside it: path search opens
# host files and lists host directories, and the host layer needs nothing
# of ours (the console gets its streams from the caller).
#
# An include that goes up must be listed in `exceptions` below with its
# reason; a listed exception that no longer occurs is an error too, so that
# the list stays what is true.  Exits non-zero on either.
#   tools/checkincludes.sh [SOURCE-ROOT]      (default: the repository)
set -uo pipefail
cd "${1:-$(dirname "$0")/..}" || exit 2

declare -A floor=([platform]=0 [base]=1 [output]=2 [fonts]=3 [specials]=4 [dvi]=5 [driver]=6)

# "file -> included header": the reason is the comment above each.
exceptions=(
  # Type 1 subsetting: the header list charges a font program at what its
  # subset needs, and the copying of a header sends the subset in place of
  # the file.  Both ask the Type 1 parser, which lives with the fonts.
  "output/headers.cpp -> fonts/type1.h"
  "output/psout.cpp -> fonts/type1.h"
)

status=0
declare -A seen
for file in $(find src -name '*.h' -o -name '*.cpp' | sort); do
  from=${file#src/}; from=${from%%/*}
  [ -n "${floor[$from]+x}" ] || { echo "$file: folder '$from' has no floor" >&2; status=1; continue; }
  while IFS= read -r header; do
    to=${header%%/*}
    [ -n "${floor[$to]+x}" ] || continue
    if (( ${floor[$to]} > ${floor[$from]} )); then
      entry="${file#src/} -> $header"
      listed=0
      for e in "${exceptions[@]}"; do [ "$e" = "$entry" ] && listed=1; done
      if (( listed )); then seen[$entry]=1
      else echo "$file: includes $header, a floor above $from" >&2; status=1
      fi
    fi
  done < <(sed -n 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*"\([^"]*\)".*/\1/p' "$file")
done
for e in "${exceptions[@]}"; do
  [ -n "${seen[$e]+x}" ] || { echo "listed exception no longer occurs: $e" >&2; status=1; }
done
exit $status
