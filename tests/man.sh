#!/bin/bash
# The manual pages: each passes mandoc's lint with no warning, and names
# exactly the options that its program's --help names (-h and /?, which
# every program takes as --help, aside). Run by ctest.
# Usage: tests/man.sh BIN_DIR MAN_DIR
set -uo pipefail
bin=$1 man=$2
command -v mandoc >/dev/null || { echo "SKIP: no mandoc (apt-get install mandoc)"; exit 77; }
failed=0
for page in "$man"/*.1; do
    out=$(mandoc -T lint -W warning "$page" 2>&1) || { echo "$out"; failed=1; }
    [ -z "$out" ] || { echo "$out"; failed=1; }
done
# shellcheck source=help_options.sh
. "$(dirname "$0")/help_options.sh"
page_options() { sed -n 's/^\.\(It \)\{0,1\}Fl \(-\{0,1\}[a-z][a-z-]*\).*/-\2/p; s/.* Fl \(-\{0,1\}[a-z][a-z-]*\).*/-\1/p' "$1" |
    grep -v '^-h$' | sort -u; }
for program in txtconv mktext mkpatch install uninstall; do
    page=$man/$program.1
    [ "$program" = uninstall ] && page=$man/install.1
    helped=$("$bin/$program" --help 2>&1 | help_options)
    paged=$(page_options "$page")
    if [ "$helped" != "$paged" ]; then
        echo "$program: --help and $(basename "$page") name other options:"
        diff <(echo "$helped") <(echo "$paged") | sed -n 's/^</  only in --help:/p; s/^>/  only in the page:/p'
        failed=1
    fi
done
[ "$failed" = 0 ] && echo "man pages: lint clean, and each names its program's options"
exit "$failed"
