// The block loop and the patch check, called directly on streams.
#include "harness.h"
#include "install.h"
#include "memfile.h"
#include "patchfile.h"

#include <cstring>

#include <gtest/gtest.h>

using kit::block;
using kit::Bytes;
using kit::contents;
using kit::hex;
using kit::stream_of;

namespace {

struct LoopCase {
    const char *name;
    Bytes target, patch, expected;
};

Bytes bytes(std::size_t n, char c) { return Bytes(n, c); }

void PrintTo(const LoopCase &c, std::ostream *os) { *os << c.name; }

class BlockLoop : public testing::TestWithParam<LoopCase> {};

TEST_P(BlockLoop, WritesExactlyTheBlocks)
{
    const LoopCase &c = GetParam();
    std::FILE *inp = stream_of(c.patch);
    std::FILE *outp = stream_of(c.target);
    EXPECT_EQ(patch::apply(inp, outp), patch::Loop::done);
    EXPECT_EQ(contents(outp), c.expected);
    std::fclose(inp);
    std::fclose(outp);
}

const Bytes t16 = bytes(16, '.');

INSTANTIATE_TEST_SUITE_P(
    Cases, BlockLoop,
    testing::Values(LoopCase{"OneBlockAt528", bytes(600, 0), hex("10 02 00 00 03 00 41 42 43"),
                             bytes(528, 0) + "ABC" + bytes(600 - 531, 0)},
                    LoopCase{"LaterBlockWinsOverlap", t16, block(0, hex("AA BB")) + block(1, hex("CC DD")),
                             hex("AA CC DD") + t16.substr(3)},
                    LoopCase{"DescendingOffsets", t16, block(9, "x") + block(4, "y") + block(0, "z"),
                             "z...y....x......"},
                    LoopCase{"LenZeroThenNext", t16, block(3, "", 0) + block(5, "q"), ".....q.........."},
                    LoopCase{"SpecialBytesPassUnchanged", t16, block(0x0A0D001A, "", 0) + block(2, hex("00 0A 0D 1A")),
                             ".." + hex("00 0A 0D 1A") + t16.substr(6)},
                    LoopCase{"Len8000", Bytes(), block(0, bytes(32768, 'a')), bytes(32768, 'a')},
                    LoopCase{"LenFFFF", Bytes("xyz"), block(1, bytes(65535, 'b')), "x" + bytes(65535, 'b')},
                    LoopCase{"GrowsPastTheEnd", Bytes("abc"), block(2, "XYZ"), "abXYZ"},
                    LoopCase{"GapPastTheEndIsZeros", Bytes("abc"), block(5, "Z"), "abc" + bytes(2, 0) + "Z"},
                    LoopCase{"EmptyPatch", t16, Bytes(), t16},
                    LoopCase{"TailOf1Ignored", t16, block(0, "A") + hex("05"), "A" + t16.substr(1)},
                    LoopCase{"TailOf5Ignored", t16, block(0, "A") + hex("01 00 00 00 01"), "A" + t16.substr(1)}),
    testing::PrintToStringParamName());

TEST(BlockLoopFaults, CutShortDataWritesOnlyWhatWasRead)
{
    std::FILE *inp = stream_of(block(2, "AB", 5));
    std::FILE *outp = stream_of(t16);
    EXPECT_EQ(patch::apply(inp, outp), patch::Loop::cut_short);
    EXPECT_EQ(contents(outp), "..AB" + t16.substr(4));
    std::fclose(inp);
    std::fclose(outp);
}

TEST(BlockLoopFaults, NegativeOffsetWritesNothing)
{
    std::FILE *inp = stream_of(block(4, "ab") + block(-1, "XY"));
    std::FILE *outp = stream_of(t16);
    EXPECT_EQ(patch::apply(inp, outp), patch::Loop::write_error);
    EXPECT_EQ(contents(outp), "....ab" + t16.substr(6)); // not "XY" behind the first block
    std::fclose(inp);
    std::fclose(outp);
}

struct CheckCase {
    const char *name;
    Bytes patch;
    patch::Damage damage;
    std::uint64_t blocks;
    std::int64_t at, end;
    int tail;
};

void PrintTo(const CheckCase &c, std::ostream *os) { *os << c.name; }

class PatchCheck : public testing::TestWithParam<CheckCase> {};

TEST_P(PatchCheck, JudgesTheWholeFile)
{
    const CheckCase &c = GetParam();
    std::FILE *inp = stream_of(c.patch);
    patch::Study r = patch::study(inp);
    EXPECT_EQ(r.damage, c.damage);
    EXPECT_EQ(r.blocks, c.blocks);
    EXPECT_EQ(r.at, c.at);
    EXPECT_EQ(r.end, c.end);
    EXPECT_EQ(r.tail, c.tail);
    std::fclose(inp);
}

using D = patch::Damage;
INSTANTIATE_TEST_SUITE_P(
    Cases, PatchCheck,
    testing::Values(CheckCase{"Empty", Bytes(), D::none, 0, 0, 0, 0},
                    CheckCase{"TwoBlocks", block(0, "ab") + block(7, "c"), D::none, 2, 15, 15, 0},
                    CheckCase{"Tail3", block(0, "ab") + "xyz", D::none, 1, 8, 11, 3},
                    CheckCase{"HeaderOnlyWithLen", block(0, "ab") + block(9, "", 4), D::cut_short, 2, 8, 14, 0},
                    CheckCase{"DataCutShort", block(1, "abc", 0xFFFF), D::cut_short, 1, 0, 9, 0},
                    CheckCase{"NegativeOffset", block(0, "a") + block(INT32_MIN, "b"), D::negative_offset, 2, 7, 13, 0},
                    CheckCase{"LenZeroAtEnd", block(5, "", 0), D::none, 1, 6, 6, 0}),
    testing::PrintToStringParamName());

TEST(BlockLoop, AppliesOnlyTheBytesTheCheckCounted)
{
    Bytes counted = block(0, "ab");
    std::FILE *inp = stream_of(counted + block(4, "XY"));
    std::FILE *outp = stream_of(t16);
    EXPECT_EQ(patch::apply(inp, outp, static_cast<std::int64_t>(counted.size())), patch::Loop::done);
    EXPECT_EQ(contents(outp), "ab" + t16.substr(2));
    std::fclose(inp);
    std::fclose(outp);
    // A file that is shorter than counted has lost a block since.
    inp = stream_of(counted);
    outp = stream_of(t16);
    EXPECT_EQ(patch::apply(inp, outp, static_cast<std::int64_t>(counted.size()) + 8), patch::Loop::cut_short);
    std::fclose(inp);
    std::fclose(outp);
}

// A patch file appended to while install runs: the block added after the
// check is never written.
TEST(InstallPair, APatchFileThatGrowsAfterTheCheckGetsNothingUnchecked)
{
    struct Growing {
        kit::MemFile mem;
        Bytes more;
    } g{{block(0, "ab"), 0}, block(4, "XY")};
    cookie_io_functions_t io{};
    io.read = [](void *c, char *buf, std::size_t n) -> ssize_t {
        auto *m = &static_cast<Growing *>(c)->mem;
        std::size_t k = m->pos < m->data.size() ? std::min(n, m->data.size() - m->pos) : 0;
        std::memcpy(buf, m->data.data() + m->pos, k);
        m->pos += k;
        return static_cast<ssize_t>(k);
    };
    io.seek = [](void *c, off64_t *off, int whence) -> int {
        auto *gr = static_cast<Growing *>(c);
        if (whence != SEEK_SET)
            return -1;
        gr->mem.data += gr->more; // it grows as the check ends
        gr->more.clear();
        gr->mem.pos = static_cast<std::size_t>(*off);
        return 0;
    };
    std::FILE *inp = fopencookie(&g, "rb", io);
    std::FILE *outp = stream_of(t16);
    kit::MemFile con;
    std::FILE *c = kit::mem_open(con, "wb");
    EXPECT_EQ(install_pair(c, inp, outp, "installa.dat", "veq2exe\\tactical.exe"), install_ok);
    EXPECT_EQ(contents(outp), "ab" + t16.substr(2));
    std::fclose(inp);
    std::fclose(outp);
    std::fclose(c);
}

TEST(PatchHeader, DecodesLittleEndianWithSignedOffsetAndUnsignedLen)
{
    patch::Data d{{0x10, 0x02, 0x00, 0x80, 0x00, 0x80}, {}};
    patch::decode(d);
    EXPECT_EQ(d.block.offset, static_cast<std::int32_t>(0x80000210u));
    EXPECT_EQ(d.block.len, 0x8000);
    unsigned char back[6];
    patch::encode(d.block, back);
    EXPECT_EQ(Bytes(reinterpret_cast<char *>(back), 6), hex("10 02 00 80 00 80"));
}

} // namespace
