# bash completion for the team's tools: txtconv, mktext and mkpatch.
# Options, the values of mktext's --from and --column-unit (asked of
# mktext itself, from its own list, so that they stay in step), and
# file names everywhere else. Installed once a command under
# bash-completion's completions folder.

# The words of a "--X takes A, B or C" usage error of mktext: A B C.
_veqkit_taken() {
    "$1" "$2" 2>&1 >/dev/null | sed -n "s/^[^:]*: $3 takes \(an encoding: \)\{0,1\}//p" |
        sed 's/ or /, /; s/, / /g'
}

_veqkit_mktext() {
    local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD - 1]}
    COMPREPLY=()
    case $prev in
    --from)
        mapfile -t COMPREPLY < <(compgen -W "$(_veqkit_taken "${COMP_WORDS[0]}" --from --from)" -- "$cur")
        return ;;
    -d)
        mapfile -t COMPREPLY < <(compgen -d -- "$cur")
        return ;;
    esac
    case $cur in
    --column-unit=*)
        mapfile -t COMPREPLY < <(compgen -P --column-unit= \
            -W "$(_veqkit_taken "${COMP_WORDS[0]}" --column-unit=? --column-unit)" -- "${cur#--column-unit=}")
        return ;;
    -*)
        mapfile -t COMPREPLY < <(compgen -W "--from --force-encoding --strict --force --column-unit= --check -d
            --show --help --version" -- "$cur")
        [ "${COMPREPLY[0]}" = --column-unit= ] && compopt -o nospace 2>/dev/null
        return ;;
    esac
    _veqkit_options_or_files "" no
}

# Options from words where the word begins with a dash (and offer says
# so), file names anywhere else.
_veqkit_options_or_files() {
    local cur=${COMP_WORDS[COMP_CWORD]}
    COMPREPLY=()
    if [[ $cur == -* && $2 == yes ]]; then
        mapfile -t COMPREPLY < <(compgen -W "$1" -- "$cur")
        return
    fi
    mapfile -t COMPREPLY < <(compgen -f -- "$cur")
    compopt -o filenames 2>/dev/null
}

_veqkit_txtconv() { _veqkit_options_or_files "--strict --force --help --version" yes; }

# mkpatch's modes come first on its command line.
_veqkit_mkpatch() {
    local first=no
    [ "$COMP_CWORD" = 1 ] && first=yes
    _veqkit_options_or_files "--list --check --keygen --sign --help --version" "$first"
}

complete -F _veqkit_mktext mktext
complete -F _veqkit_txtconv txtconv
complete -F _veqkit_mkpatch mkpatch
