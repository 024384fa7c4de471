#!/bin/bash
# Unpacks Debian's own source of PACKAGE (its upstream tarball) into DIR:
# zlib for the web build's CRC-32 (the browser has no zlib), libsodium
# for the Windows and web builds' digests (Debian has it for neither).
# As root, with no deb-src entry of its own,
# it adds one for the archive the machine's apt already uses, only for
# this download: the entry is taken out again, and apt's lists with it,
# however the step ends. Run from the source folder.
# Usage: cmake/debian-source.sh PACKAGE DIR
set -euo pipefail
. .ci/apt.sh
package=$1
src_dir=$2
rm -rf "$src_dir.tmp"
mkdir -p "$src_dir.tmp"
(
    entry=/etc/apt/sources.list.d/veqkit-src.sources
    if [ "$(id -u)" = 0 ] && [ ! -e "$entry" ]; then
        archive=$(apt_archive) suite=$(apt_suite)
        if [ -z "$archive" ] || [ -z "$suite" ]; then
            echo "no Debian archive found in /etc/apt's sources, for $package's source" >&2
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
    cd "$src_dir.tmp"
    # Only the upstream tarball, by apt's own download method, checked by
    # the hash the archive gives: a mirror that has not yet the newest
    # Debian revision's files still has the tarball they share.
    orig=$(apt-get source --print-uris -qq "$package" | grep "\.orig\.tar\." | head -1)
    [ -n "$orig" ] || { echo "apt names no $package source tarball" >&2; exit 1; }
    read -r uri name _ hash <<<"$orig"
    /usr/lib/apt/apt-helper -qq download-file "${uri//\'/}" "$name" "$hash" >/dev/null
    tar xf "$name"
)
rm -rf "$src_dir"
mv "$(ls -d "$src_dir.tmp"/*/ | head -1)" "$src_dir"
rm -rf "$src_dir.tmp"
