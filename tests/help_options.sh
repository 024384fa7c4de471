# Sourced by tests/man.sh and tests/completion.sh: the options that a
# program's --help names, read from standard input, a line each, sorted:
# long ones, and -X alone (a word of its own); -h, which every program
# takes as --help, aside.
help_options() { grep -oE '(^|[ [(,])(--[a-z][a-z-]*|-[a-z])\b' | sed 's/^[ [(,]//' | grep -v '^-h$' | sort -u; }
