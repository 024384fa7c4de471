#!/bin/bash
# Unpacks Debian's own zlib source into DIR, for the web build's CRC-32
# (the browser has no zlib). As root, with no deb-src entry of its own,
# it adds one for the archive the machine's apt already uses, only for
# this download: the entry is taken out again, and apt's lists with it,
# however the step ends. Run from the source folder.
# Usage: cmake/zlib-source.sh DIR
set -euo pipefail
. .ci/apt.sh
zlib_src=$1
rm -rf "$zlib_src.tmp"
mkdir -p "$zlib_src.tmp"
(
    entry=/etc/apt/sources.list.d/veqkit-src.sources
    if [ "$(id -u)" = 0 ] && [ ! -e "$entry" ]; then
        archive=$(apt_archive) suite=$(apt_suite)
        if [ -z "$archive" ] || [ -z "$suite" ]; then
            echo "no Debian archive found in /etc/apt's sources, for zlib's source: pass KIT_ZLIB_SOURCE" >&2
            exit 1
        fi
        trap 'rm -f "$entry"; apt-get update -qq || true' EXIT
        keyring=/usr/share/keyrings/debian-archive-keyring.gpg
        {
            printf 'Types: deb-src\nURIs: %s\nSuites: %s\nComponents: main\n' "$archive" "$suite"
            [ ! -f "$keyring" ] || printf 'Signed-By: %s\n' "$keyring"
        } >"$entry"
        apt-get update -qq
    fi
    cd "$zlib_src.tmp"
    apt-get source -qq --download-only zlib >/dev/null
    tar xf zlib_*.orig.tar.*
)
mv "$(ls -d "$zlib_src.tmp"/zlib-*/ | head -1)" "$zlib_src"
rm -rf "$zlib_src.tmp"
