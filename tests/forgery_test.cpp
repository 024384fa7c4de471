// A patch file changed to write other code, its CRC-32 mended by four
// bytes chosen by solving it, as anyone can: the check files' digests
// refuse it, and an executable mended the same way, before a byte is
// written; check files with CRC-32s alone (format 1) say on standard
// error that they guard against damage only (invariant D1,
// patchfile/checkfile.h).
#include "harness.h"

#include <array>
#include <cstdint>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <zlib.h>

namespace fs = std::filesystem;
using kit::Bytes;

namespace {

std::uint32_t crc_of(const Bytes &b)
{
    return static_cast<std::uint32_t>(crc32(0, reinterpret_cast<const Bytef *>(b.data()), static_cast<uInt>(b.size())));
}

// Sets the four bytes of b at at so that b's CRC-32 is want. The CRC-32
// of a fixed length is affine in the bits: each of the 32 bits' effect
// is measured, and the system solved over GF(2).
void force_crc(Bytes &b, std::size_t at, std::uint32_t want)
{
    for (int k = 0; k < 4; ++k)
        b[at + static_cast<std::size_t>(k)] = 0;
    const std::uint32_t base = crc_of(b);
    std::array<std::uint32_t, 32> col{};
    for (int i = 0; i < 32; ++i) {
        b[at + static_cast<std::size_t>(i / 8)] ^= static_cast<char>(1 << (i % 8));
        col[static_cast<std::size_t>(i)] = crc_of(b) ^ base;
        b[at + static_cast<std::size_t>(i / 8)] ^= static_cast<char>(1 << (i % 8));
    }
    // Rows: the 32 equations of the CRC's bits; each with its bit of the
    // right side kept above the 32 unknowns.
    std::array<std::uint64_t, 32> row{};
    const std::uint32_t rhs = base ^ want;
    for (int r = 0; r < 32; ++r) {
        std::uint64_t v = static_cast<std::uint64_t>((rhs >> r) & 1) << 32;
        for (int i = 0; i < 32; ++i)
            v |= static_cast<std::uint64_t>((col[static_cast<std::size_t>(i)] >> r) & 1) << i;
        row[static_cast<std::size_t>(r)] = v;
    }
    for (int i = 0, r = 0; i < 32; ++i) {
        int p = r;
        while (p < 32 && !((row[static_cast<std::size_t>(p)] >> i) & 1))
            ++p;
        ASSERT_LT(p, 32) << "the bits do not span the CRC";
        std::swap(row[static_cast<std::size_t>(p)], row[static_cast<std::size_t>(r)]);
        for (int q = 0; q < 32; ++q)
            if (q != r && ((row[static_cast<std::size_t>(q)] >> i) & 1))
                row[static_cast<std::size_t>(q)] ^= row[static_cast<std::size_t>(r)];
        ++r;
    }
    for (int i = 0; i < 32; ++i)
        if ((row[static_cast<std::size_t>(i)] >> 32) & 1)
            b[at + static_cast<std::size_t>(i / 8)] ^= static_cast<char>(1 << (i % 8));
    ASSERT_EQ(crc_of(b), want);
}

struct Kit {
    kit::Scratch g;
    Bytes t0, t1, w0, w1;
    Kit()
    {
        t0 = "MZ Mission briefing: ENEMY SHIPS AHEAD" + Bytes(300, '\x90');
        t1 = t0;
        t1.replace(21, 16, "ALIEN SHIPS NEAR");
        w0 = "MZ Star map: SOL SYSTEM" + Bytes(200, '\xCC');
        w1 = w0;
        w1.replace(13, 10, "SUN SECTOR");
        fs::create_directories(g / "veq2exe");
        fs::create_directories(g / "veqexe");
        fs::create_directories(g / "src");
        kit::write_file(g / "src/t0", t0);
        kit::write_file(g / "src/t1", t1);
        kit::write_file(g / "src/w0", w0);
        kit::write_file(g / "src/w1", w1);
        for (auto [a, b, p, u] : {std::array{"src/t0", "src/t1", "installa.dat", "uninsta.dat"},
                                  std::array{"src/w0", "src/w1", "installb.dat", "uninstb.dat"}}) {
            kit::Run r = kit::run(kit::program("mkpatch"), {a, b, p, u}, g.path);
            EXPECT_EQ(r.status, 0) << r.err;
        }
        kit::write_file(g / "veq2exe/tactical.exe", t0);
        kit::write_file(g / "veqexe/worldmap.exe", w0);
    }
};

// The patch file for tactical.exe made to write "EVIL" where the kit
// writes its first four bytes, its CRC-32 mended in the block's next four.
Bytes forged_patch(const Bytes &patch)
{
    Bytes f = patch;
    EXPECT_GE(f.size(), 6u + 8u) << "a block of eight bytes at least";
    f.replace(6, 4, "EVIL");
    force_crc(f, 10, crc_of(patch));
    EXPECT_NE(f, patch);
    return f;
}

TEST(Forgery, APatchWithTheKitsCrcIsRefusedBeforeAByteIsWritten)
{
    Kit k;
    const Bytes patch = kit::read_file(k.g / "installa.dat");
    kit::write_file(k.g / "installa.dat", forged_patch(patch));
    // The team's own look at it refuses it too.
    kit::Run list = kit::run(kit::program("mkpatch"), {"--list", "installa.dat"}, k.g.path);
    EXPECT_EQ(list.status, 5) << list.out << list.err;
    EXPECT_NE(list.err.find("does not match its check file"), Bytes::npos) << list.err;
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
