#!/bin/bash
# A newcomer's machine: a Debian minbase root made with debootstrap from
# the archive this machine's apt uses; in it, as root, exactly the
# README's quick start packages; then, as a user who is not root, the
# README's quick start and test command as written, in a clone of this
# repository. Mounts /proc, /dev, /dev/pts and /sys itself, and leaves
# nothing mounted however it ends. Needs root. Run from the source folder.
# With DEB, the team's Debian package too, as a Debian user takes it: apt
# installs it, mktext runs, man shows its page, bash completes it, and
# apt-get remove leaves none of its files behind. With guides, then each
# block of docs/build.md that says "# then as yourself" as written: the
# lines before it as root, the rest as the newcomer, in the clone.
# Usage: tests/fresh.sh [SUITE] [DEB] [guides]
set -euo pipefail
root=$PWD
. .ci/apt.sh
suite=${1:-bookworm}
deb=${2:-}
guides=${3:-}
[ -z "$deb" ] || [ -f "$deb" ] || { echo "fresh: no package $deb" >&2; exit 1; }
base=$root/build/fresh
fs=$base/$suite
archive=$(apt_archive)
[ -n "$archive" ] || { echo "fresh: no Debian archive in /etc/apt's sources" >&2; exit 1; }
fail() { echo "fresh: $*" >&2; exit 1; }

# The README's own words: the quick start's root line, its commands, and
# the test command, each the body of a block of shell in that section.
section=$(awk '/^## Quick start/ {on = 1; next} /^## / {on = 0} on' README.md)
blocks() { awk '/^```sh/ {on = 1; next} /^```/ {on = 0} on' <<<"$section"; }
packages=$(blocks | sed -n 's/^apt-get install //p')
commands=$(blocks | grep -v '^apt-get\|^git clone\|^#' | sed '/^$/d')
[ -n "$packages" ] && [ -n "$commands" ] || fail "the README's quick start has no apt-get line or no commands"

mounted=()
leave() {
    local i
    for ((i = ${#mounted[@]} - 1; i >= 0; i--)); do umount "${mounted[i]}" 2>/dev/null || umount -l "${mounted[i]}"; done
}
trap leave EXIT
rm -rf "$fs"
mkdir -p "$base"
start=$(date +%s)
debootstrap --variant=minbase "$suite" "$fs" "$archive" >"$base/debootstrap.log" 2>&1 ||
    fail "debootstrap failed: $(tail -3 "$base/debootstrap.log")"
for m in proc dev dev/pts sys; do
    case $m in
    proc) mount -t proc proc "$fs/proc" ;;
    dev) mount --bind /dev "$fs/dev" ;;
    dev/pts) mount -t devpts devpts "$fs/dev/pts" -o newinstance,ptmxmode=0666 ;;
    sys) mount -t sysfs sysfs "$fs/sys" ;;
    esac
    mounted+=("$fs/$m")
done
cp /etc/resolv.conf "$fs/etc/resolv.conf"
in_root() { chroot "$fs" /usr/bin/env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root DEBIAN_FRONTEND=noninteractive "$@"; }
in_root apt-get update -qq
# shellcheck disable=SC2086 # the README's list, word by word
in_root apt-get install $packages >"$base/apt.log" 2>&1 || fail "the README's packages: $(tail -3 "$base/apt.log")"
# The machine's own certificate authorities, which its network may need
# (a proxy of its own, for npm's registry): the root trusts what the
# machine trusts, as it takes the machine's archive.
if compgen -G '/usr/local/share/ca-certificates/*.crt' >/dev/null; then
    cp /usr/local/share/ca-certificates/*.crt "$fs/usr/local/share/ca-certificates/"
    in_root update-ca-certificates >/dev/null 2>&1 || fail "update-ca-certificates failed in the root"
fi
in_root useradd -m newcomer
git clone -q "$root" "$fs/home/newcomer/veqkit"
in_root chown -R newcomer:newcomer /home/newcomer/veqkit
ready=$(date +%s)
# Runs the lines of shell in ~/SCRIPT as the newcomer, in the clone,
# stopping at the first that fails.
as_newcomer() {
    chroot --userspec=newcomer:newcomer "$fs" /usr/bin/env -i PATH=/usr/bin:/bin HOME=/home/newcomer LANG=C.UTF-8 \
        /bin/bash -c "cd ~/veqkit && set -e -o pipefail && . ~/$1"
}
printf '%s\n' "$commands" >"$fs/home/newcomer/steps.sh"
as_newcomer steps.sh >"$base/steps.log" 2>&1 ||
    fail "the README's commands failed as a user: $(tail -20 "$base/steps.log")"
# What the README shows the quick start printing, line by line, where it
# does not elide.
while IFS= read -r line; do
    case $line in *...*) continue ;; esac
    grep -qxF -- "$line" "$base/steps.log" || fail "the quick start did not print: $line"
done < <(awk '/^```/ { if (!in_block) { in_block = 1; plain = ($0 == "```"); next } if (plain) exit; in_block = 0; next }
               in_block && plain' <<<"$section")
grep -q '100% tests passed' "$base/steps.log" || fail "the test command did not pass every test"
end=$(date +%s)
if [ -n "$deb" ]; then
    cp "$deb" "$fs/tmp/"
    name=$(basename "$deb")
    in_root apt-get install -y -qq "/tmp/$name" man-db bash-completion >"$base/deb.log" 2>&1 ||
        fail "apt-get install ./$name: $(tail -3 "$base/deb.log")"
    files=$(in_root dpkg -L veqkit-team | while read -r f; do [ -f "$fs$f" ] && echo "$f"; done)
    in_root mktext --version | grep -q '^mktext (veqkit) ' || fail "the package's mktext does not run"
    in_root env MANWIDTH=80 man -P cat mktext 2>/dev/null | grep -q 'convert a Russian text' ||
        fail "man mktext does not show the package's page"
    in_root bash -c '. /usr/share/bash-completion/bash_completion; _completion_loader mktext;
        COMP_WORDS=(mktext --from koi); COMP_CWORD=2; "$(complete -p mktext | sed "s/.*-F \([^ ]*\) .*/\1/")"
        [ "${COMPREPLY[*]}" = koi8-r ]' || fail "bash does not complete mktext --from from the package"
    in_root apt-get remove -y -qq veqkit-team >>"$base/deb.log" 2>&1 || fail "apt-get remove veqkit-team failed"
    for f in $files /usr/share/doc/veqkit-team; do [ ! -e "$fs$f" ] || fail "apt-get remove left $f behind"; done
    echo "fresh: $suite: $name installs, runs, shows its page, completes, and is removed without a trace"
fi
if [ "$guides" = guides ]; then
    # Chromium wants shared memory of its own.
    mount -t tmpfs shm "$fs/dev/shm" && mounted+=("$fs/dev/shm")
    trap leave EXIT
    count=0
    while IFS= read -r -d '' block; do
        count=$((count + 1))
        as_root=$(sed '/^# then as yourself/,$d' <<<"$block" | grep -v '^#' | sed '/^$/d')
        as_user=$(sed -n '/^# then as yourself/,$p' <<<"$block" | grep -v '^#' | sed '/^$/d')
        printf '%s\n' "$as_root" >"$fs/root/guide.sh"
        printf '%s\n' "$as_user" >"$fs/home/newcomer/guide.sh"
        in_root /bin/bash -c 'cd /home/newcomer/veqkit && set -e -o pipefail && . /root/guide.sh' >"$base/guide-$count.log" 2>&1 ||
            fail "docs/build.md's block $count, as root: $(tail -5 "$base/guide-$count.log")"
        as_newcomer guide.sh >>"$base/guide-$count.log" 2>&1 ||
            fail "docs/build.md's block $count, as the newcomer: $(tail -20 "$base/guide-$count.log")"
        echo "fresh: $suite: docs/build.md's block $count ran as written: $(head -c 200 <<<"$as_user" | head -1)"
    done < <(awk '/^```sh/ {on = 1; b = ""; next} /^```/ && on {on = 0; if (b ~ /# then as yourself/) printf "%s%c", b, 0; next}
                  on {b = b $0 "\n"}' docs/build.md)
    [ "$count" -gt 0 ] || fail "docs/build.md has no block to run"
fi
leave
trap - EXIT
findmnt -rn -o TARGET | grep -qF "$fs" && fail "something is still mounted under $fs"
echo "fresh: $suite minbase, the README's packages, quick start and tests as a user:" \
    "$((ready - start)) s to make the machine, $((end - ready)) s for the README's commands"
