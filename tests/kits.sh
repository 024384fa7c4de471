#!/bin/bash
# Builds the release kits as a release would and checks them as a player
# meets them: both archives hold what they should; the Linux programs are
# static and stripped, and the players' install and uninstall patch and
# restore a made-up game in a chroot that holds nothing but the kit and
# the game, in UTF-8 on a terminal there; a damaged patch file, a missing
# check file or one that does not match fails the build; the Windows
# players' programs are 32-bit, and every Windows program carries a
# manifest and version information.
# Run by .ci/run from the source folder, with Wine set up for "windows".
# Usage: tests/kits.sh [linux] [windows] [dos]
set -euo pipefail
root=$PWD
work=$root/build/kit-check
rm -rf "$work"
mkdir -p "$work"
fail() { echo "kits: FAILED: $*" >&2; exit 1; }
# Whether the last build's log says text (CMake folds its messages).
# grep that reads all its input: grep -q stops at the first match, and
# under pipefail the writer's SIGPIPE would then fail the pipeline.
has() { grep "$@" >/dev/null; }
logged() { tr -s ' \n' '  ' <"$work/log" | has -F "$1"; }

# Made-up executables and their localised versions; the undo patches
# turn them back.
cmake --preset release -DKIT_PATCH_DIR= >/dev/null
cmake --build --preset release >/dev/null
mkpatch=$root/build/release/bin/mkpatch
game0=$work/game0
mkdir -p "$game0/veq2exe" "$game0/veqexe" "$work/rus" "$work/patches"
printf 'MZ Mission briefing: ENEMY SHIPS AHEAD\n' >"$game0/veq2exe/tactical.exe"
printf 'MZ Star map: SOL SYSTEM\n' >"$game0/veqexe/worldmap.exe"
printf 'MZ Mission briefing: ALIEN SHIPS AHEAD\n' >"$work/rus/tactical.exe"
printf 'MZ Star map: SUN SECTOR\n' >"$work/rus/worldmap.exe"
p=$work/patches
"$mkpatch" "$game0/veq2exe/tactical.exe" "$work/rus/tactical.exe" "$p/installa.dat" "$p/uninsta.dat" >/dev/null
"$mkpatch" "$game0/veqexe/worldmap.exe" "$work/rus/worldmap.exe" "$p/installb.dat" "$p/uninstb.dat" >/dev/null

# Configures and builds the kits of a preset with a patch folder; the
# output goes to $work/log.
kits() {
    local preset=$1 dir=$2
    cmake --preset "$preset" -DKIT_PATCH_DIR="$dir" >"$work/log" 2>&1 &&
        cmake --build --preset "$preset" --target kits >>"$work/log" 2>&1
}

# Damage never reaches a kit, and nor does a patch file that its check
# file does not vouch for.
cp -r "$p" "$work/cut"
head -c -3 "$p/installb.dat" >"$work/cut/installb.dat"
if kits release "$work/cut"; then fail "a cut-short installb.dat was packed"; fi
logged "installb.dat is damaged" || fail "the damaged file is not named: $(cat "$work/log")"
logged "data cut short" || fail "the damage is not shown: $(cat "$work/log")"
cp -r "$p" "$work/foreign"
cp "$p/installa.dat" "$work/foreign/installb.dat"
if kits release "$work/foreign"; then fail "a foreign installb.dat was packed"; fi
logged "installb.dat is damaged" || fail "the foreign file is not named: $(cat "$work/log")"
logged "does not match its check file" || fail "the mismatch is not shown: $(cat "$work/log")"
cp -r "$p" "$work/half"
rm "$work/half/uninstb.sum"
if kits release "$work/half"; then fail "a kit without uninstb.sum was packed"; fi
logged "uninstb.sum is missing" || fail "missing check file: $(cat "$work/log")"
echo "kits: a damaged or foreign patch file and a missing check file fail the build"

# Unpacks the players' kit and the team's (each as "FOLDER/NAME-PART",
# the folder the archive lies in and how its name ends) into $work/INTO,
# sets pk and tk to their folders, and checks what each holds.
unpack() {
    local players=$1 team=$2 into=$3 exe=$4
    mkdir -p "$work/$into"
    for kit in "$(dirname "$players")"/VEQ-rusifikaciya-*-"$(basename "$players")".* \
        "$(dirname "$team")"/veqkit-team-*-"$(basename "$team")".*; do
        (cd "$work/$into" && cmake -E tar xf "$kit")
    done
    pk=$(echo "$work/$into"/VEQ-rusifikaciya-*)
    tk=$(echo "$work/$into"/veqkit-team-*)
    local want_p="./README.txt ./install$exe ./installa.dat ./installa.sum ./installb.dat ./installb.sum"
    want_p+=" ./uninsta.dat ./uninsta.sum ./uninstall$exe ./uninstb.dat ./uninstb.sum "
    local want_t="./README.txt ./install$exe ./man/install.txt ./man/mkpatch.txt ./man/mktext.txt ./man/txtconv.txt"
    want_t+=" ./mkpatch$exe ./mktext$exe ./txtconv$exe "
    [ "$(cd "$pk" && find . -type f | LC_ALL=C sort | tr '\n' ' ')" = "$want_p" ] ||
        fail "$into players' kit holds: $(cd "$pk" && find . -type f | LC_ALL=C sort)"
    [ "$(cd "$tk" && find . -type f | LC_ALL=C sort | tr '\n' ' ')" = "$want_t" ] ||
        fail "$into team's kit holds: $(cd "$tk" && find . -type f | LC_ALL=C sort)"
}

check_linux() {
    # Without patch files, the guide says so, whole.
    kits release "" || fail "release kits without patch files: $(cat "$work/log")"
    tar -xzOf "$root"/build/release/kits/VEQ-rusifikaciya-*-linux-*.tar.gz --wildcards '*/README.txt' >"$work/note"
    grep -qx 'ВНИМАНИЕ: этот набор собран без файлов installa.dat, installb.dat,' "$work/note" &&
        grep -qx 'them from the localisation team.' "$work/note" ||
        fail "the note of a kit without patch files is not whole: $(tail -5 "$work/note")"
    kits release "$p" || fail "release kits: $(cat "$work/log")"
    unpack "$root/build/release/kits/linux-x86_64" "$root/build/release/kits/linux-x86_64" linux ""
    tr '\n' ' ' <"$pk/README.txt" | has "TACTICAL.EXE размером $(stat -c %s "$game0/veq2exe/tactical.exe") байт" ||
        fail "the guide does not give the size of tactical.exe"
    for prog in "$pk/install" "$pk/uninstall" "$tk/txtconv" "$tk/mktext" "$tk/mkpatch" "$tk/install"; do
        if readelf -l "$prog" | has INTERP; then fail "$prog needs a program interpreter"; fi
        readelf -d "$prog" | has "no dynamic section" || fail "$prog is linked dynamically"
        if readelf -S "$prog" | has -E '\.symtab|\.debug'; then fail "$prog is not stripped"; fi
    done
    echo "kits: the Linux programs are static and stripped"
    # The team's Debian package: what it holds, and lintian's word on it.
    local deb
    deb=$(echo "$root"/build/release/kits/veqkit-team_*_amd64.deb)
    [ -f "$deb" ] || fail "no Debian package of the team's tools"
    for f in usr/bin/txtconv usr/bin/mktext usr/bin/mkpatch usr/share/man/man1/mktext.1.gz \
        usr/share/bash-completion/completions/mktext usr/share/doc/veqkit-team/copyright; do
        dpkg-deb -c "$deb" | has -F "./$f" || fail "the package lacks $f"
    done
    if dpkg-deb -c "$deb" | has -E 'usr/bin/(un)?install'; then fail "the package holds the players' programs"; fi
    [ -z "$(dpkg-deb -f "$deb" Depends)" ] || fail "the package depends on: $(dpkg-deb -f "$deb" Depends)"
    if command -v lintian >/dev/null; then
        lintian --fail-on error,warning "$deb" >"$work/lintian" 2>&1 || fail "lintian: $(cat "$work/lintian")"
        echo "kits: the team's package is whole, and lintian finds no error or warning"
    else
        echo "kits: SKIPPED lintian on the team's package: apt-get install lintian"
    fi
    grep -q 'convert a Russian text' "$tk/man/mktext.txt" || fail "the team's kit lacks mktext's page as text"

    # A game directory as a player has it: the game and the kit, and
    # nothing else at all: no /lib, no /usr, no shell.
    local game=$work/chroot
    cp -r "$game0" "$game"
    cp -r "$pk"/. "$game"/
    local enter=()
    if [ "$(id -u)" = 0 ]; then
        enter=(chroot "$game")
    elif unshare -r true 2>/dev/null; then
        enter=(unshare -r chroot "$game")
    else
        echo "kits: SKIPPED the chroot run: it needs root or user namespaces"
        return
    fi
    local want=$work/want
    printf 'Программа руссификации VEQ.\n\nOK. Руссификация произведена.\n\nСмерть пришельцам!\n' |
        iconv -f UTF-8 -t CP866 >"$want"
    # The code page 866 bytes, by a locale that names them; a bare Linux
    # gets UTF-8, below.
    (cd "$game" && LC_ALL=ru_RU.CP866 "${enter[@]}" /install) >"$work/got" || fail "install in the chroot: status $?"
    cmp -s "$work/got" "$want" || fail "install in the chroot printed: $(od -c "$work/got" | head)"
    cmp -s "$game/veq2exe/tactical.exe" "$work/rus/tactical.exe" || fail "tactical.exe not patched in the chroot"
    cmp -s "$game/veqexe/worldmap.exe" "$work/rus/worldmap.exe" || fail "worldmap.exe not patched in the chroot"
    # The way back, and in again.
    printf 'Программа отмены русификации VEQ.\n\nOK. Русификация отменена.\n' | iconv -f UTF-8 -t CP866 >"$want"
    (cd "$game" && LC_ALL=ru_RU.CP866 "${enter[@]}" /uninstall) >"$work/got" || fail "uninstall in the chroot: status $?"
    cmp -s "$work/got" "$want" || fail "uninstall in the chroot printed: $(od -c "$work/got" | head)"
    cmp -s "$game/veq2exe/tactical.exe" "$game0/veq2exe/tactical.exe" || fail "uninstall did not restore tactical.exe"
    cmp -s "$game/veqexe/worldmap.exe" "$game0/veqexe/worldmap.exe" || fail "uninstall did not restore worldmap.exe"
    # Redirected to a file with no locale at all: UTF-8, which Linux reads.
    (cd "$game" && env -u LC_ALL -u LC_CTYPE -u LANG "${enter[@]}" /install >/dev/null) ||
        fail "install in the chroot, no locale: status $?"
    (cd "$game" && env -u LC_ALL -u LC_CTYPE -u LANG "${enter[@]}" /uninstall) >"$work/got" ||
        fail "uninstall in the chroot, no locale: status $?"
    printf 'Программа отмены русификации VEQ.\n\nOK. Русификация отменена.\n' | cmp -s "$work/got" - ||
        fail "uninstall with no locale printed: $(od -c "$work/got" | head)"
    # A UTF-8 terminal told only by LANG, with no locale in the chroot.
    (cd "$game" && env -u LC_ALL -u LC_CTYPE LANG=C.UTF-8 script -qec "$(printf '%q ' "${enter[@]}" /install)" /dev/null) |
        tr -d '\r' >"$work/got" || fail "install on a terminal in the chroot: status $?"
    grep -q 'OK. Руссификация произведена.' "$work/got" ||
        fail "install on a UTF-8 terminal in the chroot printed: $(od -c "$work/got" | head)"
    cmp -s "$game/veqexe/worldmap.exe" "$work/rus/worldmap.exe" || fail "worldmap.exe not patched again"
    echo "kits: the players' install and uninstall patch and restore a game in a chroot with nothing else in it"

    # The checks travel with the program: a kit that has lost its .sum
    # files still refuses another version of the game, untouched.
    local other=$work/other
    cp -r "$game0" "$other"
    printf 'MZ Mission briefing: ENEMY SHIPS AHEAD!\n' >"$other/veq2exe/tactical.exe"
    cp "$pk/install" "$pk/installa.dat" "$pk/installb.dat" "$other"/
    cp "$other/veq2exe/tactical.exe" "$work/other.exe"
    local status=0
    (cd "$other" && ./install >/dev/null 2>&1) || status=$?
    [ "$status" = 8 ] || fail "the players' install without its check files, on another version: status $status"
    cmp -s "$other/veq2exe/tactical.exe" "$work/other.exe" || fail "another version was written to"
    echo "kits: without its check files, the players' install still refuses another version"
}

check_windows() {
    kits windows32 "$p" || fail "Windows players' kit: $(cat "$work/log")"
    kits windows "$p" || fail "Windows team's kit: $(cat "$work/log")"
    if ls "$root"/build/windows/kits/VEQ-rusifikaciya-* >/dev/null 2>&1; then fail "a 64-bit players' kit was made"; fi
    unpack "$root/build/windows32/kits/windows-x86" "$root/build/windows/kits/windows-x86_64" windows .exe
    for exe in "$pk/install.exe" "$pk/uninstall.exe"; do
        objdump -f "$exe" | has 'file format pei-i386' || fail "$exe is not a 32-bit program"
    done
    for txt in "$pk/README.txt" "$tk/README.txt"; do
        if tr -d '\r' <"$txt" | cmp -s - "$txt"; then fail "$txt has no CR LF line ends"; fi
        if sed 's/\r$//' "$txt" | has $'\r'; then fail "$txt has a CR that is not a line end"; fi
    done
    for exe in "$pk/install.exe" "$pk/uninstall.exe" "$tk/txtconv.exe" "$tk/mktext.exe" "$tk/mkpatch.exe"; do
        strings "$exe" | has 'requestedExecutionLevel level="asInvoker"' || fail "$exe has no manifest"
        strings "$exe" | has 'longPathAware' || fail "$exe is not long path aware"
        for key in ProductName FileVersion FileDescription; do
            strings -el "$exe" | has -x "$key" || fail "$exe lacks $key"
        done
        strings -el "$exe" | has -x "$(sed -n 's/^project(veqkit VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)" ||
            fail "$exe lacks the version"
    done
    echo "kits: the Windows kits hold their files, CR LF texts, manifests and version information"
}

check_dos() {
    kits dos "$p" || fail "DOS players' kit: $(cat "$work/log")"
    local zip dk=$work/dos
    zip=$(echo "$root"/build/dos/kits/VEQ-rusifikaciya-*-dos.zip)
    # Unpacked into the game's folder, as the guide says, and again into
    # another version of the game, without the check files.
    mkdir -p "$dk"
    cp -r "$game0" "$dk/GAME"
    cp -r "$game0" "$dk/OTHER"
    printf 'MZ Star map: SOL SYSTEM, v1.1\n' >"$dk/OTHER/veqexe/worldmap.exe"
    (cd "$dk/GAME" && cmake -E tar xf "$zip")
    (cd "$dk/OTHER" && cmake -E tar xf "$zip" && rm ./*.SUM)
    local want="INSTALL.COM INSTALLA.DAT INSTALLA.SUM INSTALLB.DAT INSTALLB.SUM README.TXT UNINSTA.DAT UNINSTA.SUM"
    want+=" UNINSTAL.COM UNINSTB.DAT UNINSTB.SUM "
    [ "$(cd "$dk/GAME" && find . -maxdepth 1 -type f -printf '%f\n' | LC_ALL=C sort | tr '\n' ' ')" = "$want" ] ||
        fail "the DOS kit holds: $(unzip -l "$zip")"
    local guide=$dk/GAME/README.TXT
    if tr -d '\r' <"$guide" | cmp -s - "$guide"; then fail "README.TXT has no CR LF line ends"; fi
    if sed 's/\r$//' "$guide" | has $'\r'; then fail "README.TXT has a CR that is not a line end"; fi
    iconv -f CP866 -t UTF-8 "$guide" | tr -d '\r' | tr '\n' ' ' |
        has "TACTICAL.EXE размером $(stat -c %s "$game0/veq2exe/tactical.exe") байт" ||
        fail "README.TXT is not code page 866 with the size of tactical.exe"
    # A player in DOSBox: install in the game's folder; in the other
    # version's, the checks built into INSTALL.COM refuse it.
    printf '@echo off\r\ncd \\GAME\r\nINSTALL > OUT.TXT\r\nIF NOT ERRORLEVEL 1 echo ok > RC.TXT\r\n' >"$dk/RUN.BAT"
    printf 'cd \\OTHER\r\nINSTALL > OUT.TXT\r\nIF ERRORLEVEL 8 IF NOT ERRORLEVEL 9 echo 8 > RC.TXT\r\nEXIT\r\n' >>"$dk/RUN.BAT"
    printf '[cpu]\ncycles=max\n[autoexec]\nmount c "%s"\nc:\ncall RUN.BAT\n' "$dk" >"$dk/dosbox.conf"
    HOME=$dk SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy timeout 120 dosbox -conf "$dk/dosbox.conf" -noconsole -exit \
        >/dev/null 2>&1 || fail "DOSBox did not run the kit"
    printf 'Программа руссификации VEQ.\r\n\r\nOK. Руссификация произведена.\r\n\r\nСмерть пришельцам!\r\n' |
        iconv -f UTF-8 -t CP866 | cmp -s - "$dk/GAME/OUT.TXT" || fail "INSTALL.COM printed: $(od -c "$dk/GAME/OUT.TXT" | head)"
    [ "$(tr -d ' \r\n' <"$dk/GAME/RC.TXT")" = ok ] || fail "INSTALL.COM failed in the game's folder"
    cmp -s "$dk/GAME/veq2exe/tactical.exe" "$work/rus/tactical.exe" || fail "tactical.exe not patched in DOSBox"
    cmp -s "$dk/GAME/veqexe/worldmap.exe" "$work/rus/worldmap.exe" || fail "worldmap.exe not patched in DOSBox"
    [ "$(tr -d ' \r\n' <"$dk/OTHER/RC.TXT" 2>/dev/null)" = 8 ] || fail "INSTALL.COM without .SUM files took another version"
    cmp -s "$dk/OTHER/veq2exe/tactical.exe" "$game0/veq2exe/tactical.exe" || fail "another version was written"
    echo "kits: the DOS kit holds its files and a code page 866 guide, and patches a game in DOSBox"
}

for platform in "$@"; do
    "check_$platform"
done
