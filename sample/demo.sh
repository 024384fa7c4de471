#!/bin/sh
# Makes a made-up game directory, applies its patch files with install,
# and shows what install printed and which bytes changed.
# Usage: demo.sh INSTALL_PROGRAM DIRECTORY
set -eu
prog=$1
dir=$2

rm -rf "$dir"
mkdir -p "$dir/veq2exe" "$dir/veqexe"
# Stand-ins for the game's executables: plain text, so the change shows.
printf 'MZ Mission briefing: ENEMY SHIPS AHEAD\n' >"$dir/veq2exe/tactical.exe"
printf 'MZ Star map: SOL SYSTEM\n' >"$dir/veqexe/worldmap.exe"
cp "$dir/veq2exe/tactical.exe" "$dir/tactical.orig"
cp "$dir/veqexe/worldmap.exe" "$dir/worldmap.orig"
# installa.dat: at offset 21 (15 00 00 00), 5 bytes (05 00): "ALIEN".
printf '\025\000\000\000\005\000ALIEN' >"$dir/installa.dat"
# installb.dat: at offset 13, 3 bytes: "SUN"; at offset 17, 6 bytes: "SECTOR".
printf '\015\000\000\000\003\000SUN\021\000\000\000\006\000SECTOR' >"$dir/installb.dat"

echo "== running install in $dir"
status=0
# Both streams, as a player sees them; on Linux the messages are UTF-8.
(cd "$dir" && "$prog") >"$dir/output.txt" 2>&1 || status=$?
echo "== it printed:"
cat "$dir/output.txt"
echo "== exit status: $status"
for f in veq2exe/tactical.exe:tactical.orig veqexe/worldmap.exe:worldmap.orig; do
    new=${f%%:*}
    old=${f##*:}
    echo "== bytes changed in $new (position from 1, old and new byte in octal):"
    cmp -l "$dir/$old" "$dir/$new" || true
    echo "   now: $(cat "$dir/$new")"
done
rm -f "$dir/tactical.orig" "$dir/worldmap.orig"
