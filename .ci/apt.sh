# Sourced by .ci/run and tests/fresh.sh: the Debian archive this
# machine's apt already uses, read from whichever form its sources take
# (deb822 .sources files or one-line sources.list), and its suite.

# The machine's release codename (bookworm, trixie).
apt_suite() {
    (. /etc/os-release && printf '%s\n' "${VERSION_CODENAME:-}")
}

# The address of the archive that serves the machine's own suite (not
# its security or updates suites); empty when the sources name none.
apt_archive() {
    local suite
    suite=$(apt_suite)
    {
        for f in /etc/apt/sources.list.d/*.sources; do
            [ -f "$f" ] || continue
            # One paragraph an entry: Types, URIs and Suites in any order.
            awk -v suite="$suite" '
                function flush() { if (deb && has) print uri; deb = has = 0; uri = "" }
                /^[ \t]*$/ { flush(); next }
                /^Types:/ { deb = ($0 ~ /[ \t]deb([ \t]|$)/) }
                /^URIs:/ { uri = $2 }
                /^Suites:/ { for (i = 2; i <= NF; i++) if ($i == suite) has = 1 }
                END { flush() }' "$f"
        done
        for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
            [ -f "$f" ] || continue
            # deb [options] URI SUITE COMPONENT...
            sed -e 's/#.*//' -e 's/\[[^]]*\]//' "$f" | awk -v suite="$suite" '$1 == "deb" && $3 == suite {print $2}'
        done
    } | head -1
}
