#!/bin/bash
# Builds the web pages with a made-up kit and tests them: both cores under
# node against the native programs of build/ci/bin, and both pages in headless
# Chromium. Run by .ci/run from the source folder.
# Usage: tests/web/run.sh ZLIB_SOURCE SODIUM_SOURCE
set -euo pipefail
root=$PWD
zlib=$1
sodium=$2
kit=$root/build/web-kit
rm -rf "$kit"
mkdir -p "$kit/kit" "$root/build/web-shots"
# Made-up executables and their localised versions; no game file is used.
head -c 3000 /dev/urandom >"$kit/t0"
head -c 1500 /dev/urandom >"$kit/w0"
cp "$kit/t0" "$kit/t1"
cp "$kit/w0" "$kit/w1"
printf 'ALIEN SHIPS' | dd of="$kit/t1" bs=1 seek=100 conv=notrunc status=none
printf 'SUN SECTOR' | dd of="$kit/w1" bs=1 seek=50 conv=notrunc status=none
build/ci/bin/mkpatch "$kit/t0" "$kit/t1" "$kit/kit/installa.dat" "$kit/kit/uninsta.dat" >/dev/null
build/ci/bin/mkpatch "$kit/w0" "$kit/w1" "$kit/kit/installb.dat" "$kit/kit/uninstb.dat" >/dev/null

cmake --preset web -DKIT_ZLIB_SOURCE="$zlib" -DKIT_SODIUM_SOURCE="$sodium" -DKIT_PATCH_DIR="$kit/kit" >/dev/null
cmake --build --preset web
(cd tests/web && npm install --no-audit --no-fund --silent)
node tests/web/text_test.mjs build/web/web/veqkit_text.js build/ci/bin/mktext
node tests/web/player_test.mjs build/web/web/veqkit_player.js build/ci/bin
node tests/web/page_test.mjs build/web/veqkit-translators.html build/ci/bin/mktext build/web-shots
node tests/web/players_test.mjs build/web/veqkit-players.html "$kit" build/ci/bin build/web-shots
cmake --build --preset web --target kits
cmake -E tar tf build/web/kits/veqkit-web-*.zip

# The page follows the kit: a kit file changed after a build is in the
# next build's page and in its zip.
printf 'OTHER SHIPS' | dd of="$kit/t1" bs=1 seek=100 conv=notrunc status=none
build/ci/bin/mkpatch "$kit/t0" "$kit/t1" "$kit/kit/installa.dat" "$kit/kit/uninsta.dat" >/dev/null
cmake --build --preset web --target kits >/dev/null
want="\"installa.dat\":\"$(od -An -tx1 -v "$kit/kit/installa.dat" | tr -d ' \n')\""
grep -qF "$want" build/web/veqkit-players.html || { echo "the page does not hold the changed kit" >&2; exit 1; }
rm -rf build/web-zip && mkdir build/web-zip
(cd build/web-zip && cmake -E tar xf "$root"/build/web/kits/veqkit-web-*.zip)
grep -qF "$want" build/web-zip/*/veqkit-players.html || { echo "the web kit's zip does not hold the changed kit" >&2; exit 1; }
echo "web: the page and its zip follow a changed kit"

# The players' core built with a throwaway key of the team's, against the
# native programs with the same key: only kits it signed.
keys=$root/build/web-keys
rm -rf "$keys" && mkdir -p "$keys"
echo | build/ci/bin/mkpatch --keygen "$keys/team.pub" "$keys/team.key" >/dev/null 2>&1
echo | build/ci/bin/mkpatch --keygen "$keys/other.pub" "$keys/other.key" >/dev/null 2>&1
cp "$kit"/t0 "$kit"/t1 "$kit"/w0 "$kit"/w1 "$keys/"
build/ci/bin/mkpatch "$kit/t0" "$kit/t1" "$keys/installa.dat" "$keys/uninsta.dat" >/dev/null
build/ci/bin/mkpatch "$kit/w0" "$kit/w1" "$keys/installb.dat" "$keys/uninstb.dat" >/dev/null
(cd "$keys" && "$root"/build/ci/bin/mkpatch --sign team.key installa.sum installb.sum uninsta.sum uninstb.sum >/dev/null)
# (NODE_PATH as the web preset sets it, for emscripten's own tools)
export NODE_PATH=/usr/share/nodejs
cmake -S . -B build/web-keyed -G Ninja -DCMAKE_TOOLCHAIN_FILE="$root/cmake/emscripten.cmake" -DCMAKE_BUILD_TYPE=Release \
    -DKIT_WERROR=ON -DKIT_TESTS=OFF -DKIT_STATIC_RUNTIME=OFF -DKIT_ZLIB_SOURCE="$zlib" -DKIT_SODIUM_SOURCE="$sodium" \
    -DKIT_PATCH_DIR="$keys" -DKIT_PUBLIC_KEY="$keys/team.pub" >/dev/null
cmake --build build/web-keyed --target veqkit_player pages
stand_in=$(sed -n 's/^set(KIT_STAND_IN_KEY \(.*\))$/\1/p' cmake/kits.cmake)
node tests/web/keyed_test.mjs build/web-keyed/web/veqkit_player.js build/ci/bin "$keys" \
    "$(sed -n 2p "$keys/team.pub")" "$keys/other.key" "$stand_in"
node tests/web/keyed_page_test.mjs build/web-keyed/veqkit-players.html "$keys" \
    "$(sed -n 's/.*public key //p' "$keys/team.pub")" build/web-shots
ls -l build/web/*.html
