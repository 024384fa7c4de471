// A made-up game and the kit that mkpatch makes for it, in a scratch
// folder, and the forger's tool: four bytes that mend a CRC-32.
#pragma once

#include "harness.h"

#include <array>
#include <cstdint>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <zlib.h>

namespace kit {

inline std::uint32_t crc_of(const Bytes &b)
{
    return static_cast<std::uint32_t>(crc32(0, reinterpret_cast<const Bytef *>(b.data()), static_cast<uInt>(b.size())));
}

// Sets the four bytes of b at at so that b's CRC-32 is want. The CRC-32
// of a fixed length is affine in the bits: each of the 32 bits' effect
// is measured, and the system solved over GF(2).
inline void force_crc(Bytes &b, std::size_t at, std::uint32_t want)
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

struct GameKit {
    kit::Scratch g;
    Bytes t0, t1, w0, w1;
    GameKit()
    {
        t0 = "MZ Mission briefing: ENEMY SHIPS AHEAD" + Bytes(300, '\x90');
        t1 = t0;
        t1.replace(21, 16, "ALIEN SHIPS NEAR");
        w0 = "MZ Star map: SOL SYSTEM" + Bytes(200, '\xCC');
        w1 = w0;
        w1.replace(13, 10, "SUN SECTOR");
        std::filesystem::create_directories(g / "veq2exe");
        std::filesystem::create_directories(g / "veqexe");
        std::filesystem::create_directories(g / "src");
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
inline Bytes forged_patch(const Bytes &patch)
{
    Bytes f = patch;
    EXPECT_GE(f.size(), 6u + 8u) << "a block of eight bytes at least";
    f.replace(6, 4, "EVIL");
    force_crc(f, 10, crc_of(patch));
    EXPECT_NE(f, patch);
    return f;
}

} // namespace kit
