#!/bin/bash
# Lists each test that the last ctest run in BUILD skipped, with the
# reason it gave, counted by reason: ctest itself says only "Skipped".
# Usage: tests/skipped.sh BUILD
set -euo pipefail
log=$1/Testing/Temporary/LastTest.log
[ -f "$log" ] || exit 0
awk '/: Skipped$/ { getline why; next_why = why; next }
     /^\[  SKIPPED \] / && next_why != "" { print next_why "\t" $4; next_why = "" }' "$log" |
    sort | awk -F '\t' '
        $1 != last { if (last != "") print "  skipped, " last " (" n "): " names; last = $1; n = 0; names = "" }
        { n++; names = names (n > 1 ? ", " : "") $2 }
        END { if (last != "") print "  skipped, " last " (" n "): " names }'
