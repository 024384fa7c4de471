#!/bin/bash
# The bash completion of txtconv, mktext and mkpatch, sourced and asked
# as bash asks it, without a terminal: the options (each one that the
# program's --help names, -h aside), the values of --from and
# --column-unit from mktext's own list, and file names. Run by ctest.
# Usage: tests/completion.sh BIN_DIR COMPLETION_FILE
set -uo pipefail
bin=$1
# shellcheck source=../completion/veqkit.bash
. "$2"
failed=0
# What completing the words gives: COMP_WORDS as given, the last word
# being completed.
complete_words() {
    local program=$1
    shift
    COMP_WORDS=("$bin/$program" "$@")
    COMP_CWORD=$#
    COMPREPLY=()
    "_veqkit_$program"
    printf '%s\n' "${COMPREPLY[@]}" | sort
}
expect() { # WHAT WANT GOT
    [ "$2" = "$3" ] || { printf 'FAILED: %s\n  want: %s\n  got:  %s\n' "$1" "$2" "$3"; failed=1; }
}
words() { tr '\n' ' ' | sed 's/ $//'; }
expect "an option by its start" "--force --force-encoding --from" "$(complete_words mktext --f | words)"
expect "every encoding of --from" "cp866 iso-8859-5 koi8-r maccyrillic utf-16be utf-16le utf-8 windows-1251" \
    "$(complete_words mktext --from '' | words)"
expect "an encoding by its start" "koi8-r" "$(complete_words mktext a.txt --from k | words)"
expect "a unit of --column-unit" "--column-unit=char" "$(complete_words mktext --column-unit=c | words)"
expect "-d takes a folder" "$(cd "$bin/.." && compgen -d -- "" | sort | words)" \
    "$(cd "$bin/.." && complete_words mktext -d '' | words)"
expect "txtconv's options" "--strict" "$(complete_words txtconv --s | words)"
expect "mkpatch's modes" "--check --list" "$( (complete_words mkpatch --c; complete_words mkpatch --l) | words)"
tmp=$(mktemp -d)
touch "$tmp/chapter1.txt" "$tmp/chapter2.txt"
expect "file names" "$tmp/chapter1.txt $tmp/chapter2.txt" "$(complete_words mktext "$tmp/ch" | words)"
rm -rf "$tmp"
# Every option that --help names is offered, and no other.
# shellcheck source=help_options.sh
. "$(dirname "$0")/help_options.sh"
for program in txtconv mktext mkpatch; do
    helped=$("$bin/$program" --help 2>&1 | help_options | words)
    offered=$(complete_words "$program" - | sed 's/=$//' | sort -u | words)
    expect "$program offers the options of its --help" "$helped" "$offered"
done
[ "$failed" = 0 ] && echo "completion: every case as bash would complete it"
exit "$failed"
