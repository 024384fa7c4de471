// A patch file changed to write other code, its CRC-32 mended by four
// bytes chosen by solving it, as anyone can: the check files' digests
// refuse it, and an executable mended the same way, before a byte is
// written; check files with CRC-32s alone (format 1) say on standard
// error that they guard against damage only (invariant D1,
// patchfile/checkfile.h).
#include "game_kit.h"
#include "harness.h"

#include <array>
#include <cstdint>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <zlib.h>

namespace fs = std::filesystem;
using kit::Bytes;

using kit::crc_of;
using kit::force_crc;
using kit::forged_patch;
using Kit = kit::GameKit;

namespace {

TEST(Forgery, APatchWithTheKitsCrcIsRefusedBeforeAByteIsWritten)
{
    Kit k;
    const Bytes patch = kit::read_file(k.g / "installa.dat");
    kit::write_file(k.g / "installa.dat", forged_patch(patch));
    // The team's own look at it refuses it too.
    kit::Run list = kit::run(kit::program("mkpatch"), {"--list", "installa.dat"}, k.g.path);
    EXPECT_EQ(list.status, 5) << list.out << list.err;
    EXPECT_NE(list.err.find("does not match its check file"), Bytes::npos) << list.err;
    kit::Run check = kit::run(kit::program("mkpatch"), {"--check", "installa.dat", "veq2exe/tactical.exe"}, k.g.path);
    EXPECT_EQ(check.status, 5) << check.out << check.err;
    EXPECT_NE(check.err.find("does not match its check file"), Bytes::npos) << check.err;
    for (const char *program : {"install", "uninstall"}) {
        if (std::string(program) == "uninstall") { // uninstall's own pair, forged the same way
            kit::write_file(k.g / "installa.dat", patch);
            kit::write_file(k.g / "veq2exe/tactical.exe", k.t1);
            kit::write_file(k.g / "veqexe/worldmap.exe", k.w1);
            kit::write_file(k.g / "uninsta.dat", forged_patch(kit::read_file(k.g / "uninsta.dat")));
        }
        const Bytes t = kit::read_file(k.g / "veq2exe/tactical.exe"), w = kit::read_file(k.g / "veqexe/worldmap.exe");
        kit::Run r = kit::run(kit::program(program), {}, k.g.path);
        SCOPED_TRACE(program);
        EXPECT_EQ(r.status, 3) << r.out << r.err;
        EXPECT_EQ(r.out.find("OK"), Bytes::npos) << r.out;
        EXPECT_NE(r.err.find(kit::cp866("размер и CRC-32 те же, что в наборе, но цифровой отпечаток (BLAKE2b) другой")),
                  Bytes::npos)
            << r.err;
        EXPECT_EQ(kit::read_file(k.g / "veq2exe/tactical.exe"), t) << "nothing written";
        EXPECT_EQ(kit::read_file(k.g / "veqexe/worldmap.exe"), w) << "nothing written";
    }
}

TEST(Forgery, AnExecutableWithTheKitsCrcIsAnotherVersion)
{
    Kit k;
    Bytes t = k.t0;
    t.replace(100, 4, "EVIL");
    force_crc(t, 104, crc_of(k.t0));
    kit::write_file(k.g / "veq2exe/tactical.exe", t);
    kit::Run r = kit::run(kit::program("install"), {}, k.g.path);
    EXPECT_EQ(r.status, 8) << r.out << r.err;
    EXPECT_NE(r.err.find(kit::cp866("цифровой отпечаток (BLAKE2b) другой")), Bytes::npos) << r.err;
    EXPECT_EQ(kit::read_file(k.g / "veq2exe/tactical.exe"), t);
    EXPECT_EQ(kit::read_file(k.g / "veqexe/worldmap.exe"), k.w0);
}

// Check files of the first kind, the same lines without the digests, are
// still read, and the run says what they guard against, first.
TEST(Forgery, CheckFilesWithoutDigestsSayTheyGuardAgainstDamageOnly)
{
    Kit k;
    for (const char *sum : {"installa.sum", "installb.sum"}) {
        Bytes text = kit::read_file(k.g / sum), old = "veqkit-check 1\n";
        for (std::size_t at = text.find('\n') + 1; at < text.size();) {
            std::size_t end = text.find('\n', at);
            old += text.substr(at, end - at - 65) + "\n";
            at = end + 1;
        }
        kit::write_file(k.g / sum, old);
    }
    kit::Run r = kit::run(kit::program("install"), {}, k.g.path);
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_NE(r.err.find(kit::cp866("только с CRC-32: они защищают от повреждённых файлов, но не от подделанных")),
              Bytes::npos)
        << r.err;
    EXPECT_EQ(kit::read_file(k.g / "veq2exe/tactical.exe"), k.t1);
}

} // namespace
