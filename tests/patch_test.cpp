// The block loop and the patch check, called directly on streams.
#include "byte_loop.h"
#include "checkfile.h"
#include "harness.h"
#include "install.h"
#include "memfile.h"
#include "patchfile.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <filesystem>
#include <random>
#include <zlib.h>

#include <gtest/gtest.h>

using kit::block;
using kit::byte_loop;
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

// A target that refuses to be read or written from some byte on: the
// loop fails, and every byte is the target's or the patched one.
TEST(BlockLoopFaults, ATargetThatFailsEndsInAFailureWithNoStrayByte)
{
    const Bytes target(200000, 't');
    const Bytes p = block(70000, Bytes(300, 'A')) + block(10, Bytes(5, 'B')) + block(70100, Bytes(10, 'C')) +
                    block(140000, Bytes(20000, 'D'));
    bool in_data = false;
    const Bytes patched = byte_loop(target, p, p.size(), in_data);
    for (std::size_t fail : {0u, 10u, 69999u, 70000u, 70100u, 140005u, 150000u}) {
        SCOPED_TRACE("failing from byte " + std::to_string(fail));
        kit::MemFile mp{p}, mt{target};
        mt.fail_at = fail;
        std::FILE *inp = kit::mem_open(mp, "rb");
        std::FILE *outp = kit::mem_open(mt, "r+b");
        patch::Loop r = patch::apply(inp, outp);
        EXPECT_TRUE(r == patch::Loop::write_error || r == patch::Loop::target_read_error);
        std::fclose(inp);
        std::fclose(outp);
        ASSERT_EQ(mt.data.size(), target.size());
        for (std::size_t i = 0; i < target.size(); ++i)
            if (mt.data[i] != target[i] && mt.data[i] != patched[i])
                FAIL() << "stray byte at " << i;
    }
}

// The check files' sum is zlib's CRC-32 however the bytes come: every
// length and alignment about the folding's 16 and 64 bytes, and in parts.
TEST(Sum, IsZlibsCrc32AtEveryLengthAlignmentAndSplit)
{
    patch::Sum nine;
    patch::add(nine, reinterpret_cast<const unsigned char *>("123456789"), 9);
    EXPECT_EQ(nine.crc, 0xCBF43926u);
    std::mt19937 rnd(21);
    std::vector<unsigned char> b((1 << 20) + 3);
    for (unsigned char &c : b)
        c = static_cast<unsigned char>(rnd());
    auto zlib = [&](std::size_t at, std::size_t n) {
        return static_cast<std::uint32_t>(crc32(0, b.data() + at, static_cast<uInt>(n)));
    };
    std::vector<std::size_t> lengths;
    for (std::size_t n = 0; n <= 300; ++n)
        lengths.push_back(n);
    lengths.push_back(b.size() - 3);
    for (std::size_t n : lengths)
        for (std::size_t at = 0; at < 3; ++at) {
            patch::Sum whole, parts;
            patch::add(whole, b.data() + at, n);
            ASSERT_EQ(whole.crc, zlib(at, n)) << n << " bytes at " << at;
            ASSERT_EQ(whole.size, n);
            std::size_t cut = n / 3;
            patch::add(parts, b.data() + at, cut);
            patch::add(parts, b.data() + at + cut, n - cut);
            ASSERT_EQ(parts, whole) << n << " bytes cut at " << cut;
        }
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

namespace {

// A check file as an editor leaves it is still the check file: the
// sizes and checksums are read exactly, and what changes them refuses.
TEST(CheckFileParse, TakesWhatEditorsLeaveAndRefusesWhatChangesIt)
{
    const std::string good = "veqkit-check 1\npatch 7 41ee0121\nbefore 3 352441c2\nafter 3 ab40d461\n";
    const patch::CheckFile want{{7, 0x41ee0121}, {3, 0x352441c2}, {3, 0xab40d461}};
    auto parsed = [](const std::string &text, patch::CheckFile &c) {
        std::FILE *f = kit::stream_of(text);
        patch::Parsed p = patch::parse(f, c);
        std::fclose(f);
        return p;
    };
    auto crlf = [](std::string s) {
        for (std::size_t at = 0; (at = s.find('\n', at)) != std::string::npos; at += 2)
            s.insert(at, "\r");
        return s;
    };
    const std::pair<const char *, std::string> taken[] = {
        {"as written", good},
        {"CR LF", crlf(good)},
        {"a trailing blank line", good + "\n"},
        {"trailing blank lines with CR LF and blanks", crlf(good) + " \r\n\r\n"},
        {"a UTF-8 byte order mark", "\xEF\xBB\xBF" + good},
        {"no final line end", good.substr(0, good.size() - 1)},
        {"a trailing space", "veqkit-check 1 \npatch 7 41ee0121  \nbefore 3 352441c2\t\nafter 3 ab40d461 \n"},
        {"upper-case hex digits", "veqkit-check 1\npatch 7 41EE0121\nbefore 3 352441C2\nafter 3 AB40D461\n"},
    };
    for (const auto &[name, text] : taken) {
        patch::CheckFile c;
        EXPECT_EQ(parsed(text, c), patch::Parsed::ok) << name;
        EXPECT_EQ(c.patch, want.patch) << name;
        EXPECT_EQ(c.before, want.before) << name;
        EXPECT_EQ(c.after, want.after) << name;
    }
    const std::pair<const char *, std::string> refused[] = {
        {"a digit gone", "veqkit-check 1\npatch 7 41ee012\nbefore 3 352441c2\nafter 3 ab40d461\n"},
        {"a letter that is no hex digit", "veqkit-check 1\npatch 7 41ee012g\nbefore 3 352441c2\nafter 3 ab40d461\n"},
        {"a blank line between", "veqkit-check 1\n\npatch 7 41ee0121\nbefore 3 352441c2\nafter 3 ab40d461\n"},
        {"a line more", good + "after 3 ab40d461\n"},
        {"a line fewer", "veqkit-check 1\npatch 7 41ee0121\nbefore 3 352441c2\n"},
        {"a leading space", " veqkit-check 1\npatch 7 41ee0121\nbefore 3 352441c2\nafter 3 ab40d461\n"},
        {"another version", "veqkit-check 2\npatch 7 41ee0121\nbefore 3 352441c2\nafter 3 ab40d461\n"},
        {"lines swapped", "veqkit-check 1\nbefore 3 352441c2\npatch 7 41ee0121\nafter 3 ab40d461\n"},
    };
    for (const auto &[name, text] : refused) {
        patch::CheckFile c;
        EXPECT_EQ(parsed(text, c), patch::Parsed::damaged) << name;
    }
}

} // namespace

namespace {

// The kit's check files built into the program (a players' kit), in a
// made-up game folder: they check the kit and the game when the .sum
// files are lost, and must agree with any that are there.
struct BuiltinGame : kit::Scratch {
    const Bytes t0 = "MZ tactical " + Bytes(40, '.'), w0 = "MZ worldmap " + Bytes(20, '.');
    const Bytes pa = block(3, "TAC"), pb = block(0, "mz");
    std::string texts[2];
    BuiltinGame()
    {
        kit::write_file(*this / "veq2exe/tactical.exe", t0);
        kit::write_file(*this / "veqexe/worldmap.exe", w0);
        kit::write_file(*this / "installa.dat", pa);
        kit::write_file(*this / "installb.dat", pb);
        texts[0] = patch::format({sum(pa), sum(t0), sum("MZ TACtical " + Bytes(40, '.'))});
        texts[1] = patch::format({sum(pb), sum(w0), sum("mz worldmap " + Bytes(20, '.'))});
    }
    static patch::Sum sum(const Bytes &b)
    {
        patch::Sum s;
        patch::add(s, reinterpret_cast<const unsigned char *>(b.data()), b.size());
        return s;
    }
    // install's run here, with the built-in check files.
    int run(Bytes &out, Bytes &err) const
    {
        const char *builtin[2] = {texts[0].c_str(), texts[1].c_str()};
        kit::MemFile o, e;
        std::FILE *con = kit::mem_open(o, "wb"), *why = kit::mem_open(e, "wb");
        std::string here = std::filesystem::current_path().string();
        std::filesystem::current_path(path);
        int status = install_main(1, nullptr, con, why, {builtin});
        std::filesystem::current_path(here);
        std::fclose(con);
        std::fclose(why);
        out = o.data;
        err = e.data;
        return status;
    }
};

TEST(BuiltinChecks, CheckTheKitAndTheGameWithoutTheSumFiles)
{
    Bytes out, err;
    {
        BuiltinGame g;
        EXPECT_EQ(g.run(out, err), 0) << out << err;
        EXPECT_EQ(err, "") << "checked: no word of a kit without checks";
        EXPECT_EQ(kit::read_file(g / "veq2exe/tactical.exe"), "MZ TACtical " + Bytes(40, '.'));
    }
    {
        // Another version of the game, and a cut patch file: refused,
        // both executables untouched.
        BuiltinGame g;
        kit::write_file(g / "veqexe/worldmap.exe", "MZ worldmap, another version");
        EXPECT_EQ(g.run(out, err), 8) << out;
        EXPECT_EQ(kit::read_file(g / "veq2exe/tactical.exe"), g.t0);
        kit::write_file(g / "veqexe/worldmap.exe", g.w0);
        kit::write_file(g / "installb.dat", g.pb.substr(0, g.pb.size() - 1));
        EXPECT_EQ(g.run(out, err), 3) << out;
        EXPECT_EQ(kit::read_file(g / "veq2exe/tactical.exe"), g.t0);
    }
    {
        // .sum files of this kit agree; those of another kit are a mix-up.
        BuiltinGame g;
        kit::write_file(g / "installa.sum", g.texts[0]);
        kit::write_file(g / "installb.sum", g.texts[1]);
        EXPECT_EQ(g.run(out, err), 0) << out;
        BuiltinGame h;
        kit::write_file(h / "installa.sum", h.texts[0]);
        kit::write_file(h / "installb.sum",
                        patch::format({BuiltinGame::sum("x"), BuiltinGame::sum("y"), BuiltinGame::sum("z")}));
        EXPECT_EQ(h.run(out, err), 3);
        // In the encoding that this process's locale names.
        EXPECT_TRUE(out.find(kit::cp866("Файл installb.sum не от этого набора")) != Bytes::npos ||
                    out.find("Файл installb.sum не от этого набора") != Bytes::npos)
            << out;
        EXPECT_EQ(kit::read_file(h / "veq2exe/tactical.exe"), h.t0);
    }
}

} // namespace

namespace {

// A patch applied through the order of its offsets, learnt by the study.
patch::Loop apply_ordered(const Bytes &p, kit::MemFile &mp, std::FILE *outp, patch::Order &order)
{
    std::FILE *inp = kit::mem_open(mp, "rb");
    patch::Study s = patch::study(inp, order.learn());
    order.settle();
    EXPECT_EQ(s.damage, patch::Damage::none);
    EXPECT_EQ(std::fseek(inp, 0, SEEK_SET), 0);
    patch::Loop r = patch::apply(inp, outp, static_cast<std::int64_t>(p.size()), order);
    std::fclose(inp);
    return r;
}

// Order invariants O1 and O2: blocks in any order, over each other or
// not, applied by offset, give the byte loop's bytes (the later block
// wins), in one run or in many, held whole or read a block at a time; a
// patch already sorted is applied in its own order with no index; a
// read that fails part way writes no byte the patch does not leave.
TEST(BlockOrder, AnyOrderGivesTheBytesOfThePatchsOwnOrder)
{
    std::mt19937 rnd(29);
    auto pick = [&](std::size_t n) { return static_cast<std::uint32_t>(rnd() % n); };
    for (int round = 0; round < 300; ++round) {
        const int kind = round % 3; // 0 shuffled, 1 shuffled over each other, 2 sorted
        Bytes target(150000 + pick(100000), 't');
        // Blocks that never overlap, some across a window's edge, some
        // past the end; or, over each other, anywhere, some in the same
        // place, some within one another; then shuffled.
        std::vector<std::pair<std::uint32_t, Bytes>> blocks;
        for (std::uint32_t at = pick(50); at < 300000 && blocks.size() < 400;) {
            Bytes data(pick(8) == 0 ? 0 : 1 + pick(pick(10) == 0 ? 65535 : 300), '\0');
            for (char &c : data)
                c = static_cast<char>(rnd());
            const std::uint32_t gap = pick(pick(3) == 0 ? 70000 : 40);
            if (kind == 1 && pick(2) == 0 && !blocks.empty())
                blocks.emplace_back(blocks[pick(blocks.size())].first + pick(200), data);
            else
                blocks.emplace_back(at, data);
            at += static_cast<std::uint32_t>(data.size()) + (kind == 1 ? gap / 4 : gap);
        }
        if (kind != 2)
            std::shuffle(blocks.begin(), blocks.end(), rnd);
        Bytes p;
        for (const auto &[at, data] : blocks)
            p += block(static_cast<std::int32_t>(at), data);
        SCOPED_TRACE("round " + std::to_string(round) + ", " + std::to_string(blocks.size()) + " blocks");
        bool in_data = false;
        const Bytes expected = byte_loop(target, p, p.size(), in_data);
        // An image (O3), else the index in one run or in runs of 7.
        for (const std::size_t run : {std::size_t{0}, patch::Order::max_sorted, std::size_t{7}})
            for (const std::size_t hold : {patch::Order::max_held, std::size_t{0}}) {
                SCOPED_TRACE((run == 0 ? std::string("an image") : "runs of " + std::to_string(run)) +
                             (hold ? ", held whole" : ", read by place"));
                kit::MemFile mp{p};
                std::FILE *outp = stream_of(target);
                patch::Order order;
                if (run > 0) {
                    order.index_at_most = run;
                    order.image_at_most = 0;
                }
                order.hold_at_most = hold;
                EXPECT_EQ(apply_ordered(p, mp, outp, order), patch::Loop::done);
                EXPECT_EQ(order.usable, kind != 2 && blocks.size() > 1);
                if (order.usable) {
                    EXPECT_EQ(order.runs, run == 0 && hold > 0 ? 0 : run == 7 ? (blocks.size() + 6) / 7 : 1);
                    for (std::size_t k = 0; k < order.entries.size(); ++k) { // O1: by window, each within its own
                        const patch::Order::Entry &e = order.entries[k];
                        ASSERT_EQ(e.offset / 65536, (e.offset + e.len - 1) / 65536);
                        if (k > 0) {
                            ASSERT_LE(order.entries[k - 1].offset / 65536, e.offset / 65536);
                        }
                    }
                }
                EXPECT_EQ(contents(outp), expected);
                std::fclose(outp);
            }
        for (const std::size_t hold : {patch::Order::max_held, std::size_t{0}}) { // whole, or a read a block
            if (kind == 2) // a read that fails at any byte: each byte old or new
                break;
            kit::MemFile mp{p};
            kit::MemFile mt{target};
            std::FILE *inp = kit::mem_open(mp, "rb");
            patch::Order order;
            patch::study(inp, order.learn()); // whole; the file fails only after it
            order.settle();
            order.hold_at_most = hold;
            order.image_at_most = pick(2) == 0 ? 0 : patch::Order::max_image;
            std::fclose(inp);
            mp.fail_at = pick(p.size());
            mp.pos = 0; // where the loop begins, as install seeks back after the study
            inp = kit::mem_open(mp, "rb");
            std::FILE *outp = kit::mem_open(mt, "r+b");
            patch::Loop r = patch::apply(inp, outp, static_cast<std::int64_t>(p.size()), order);
            std::fclose(inp);
            std::fclose(outp);
            EXPECT_TRUE(r == patch::Loop::read_error || r == patch::Loop::cut_short || r == patch::Loop::done);
            for (std::size_t i = 0; i < mt.data.size(); ++i) {
                char was = i < target.size() ? target[i] : '\0';
                if (mt.data[i] != was && mt.data[i] != expected[i])
                    FAIL() << "stray byte at " << i;
            }
        }
    }
}

// Order invariants O1 to O3 at their bounds: blocks in the same place;
// blocks that write nothing, which span no image;
// more blocks than a run holds, in a patch larger than is held at once;
// and blocks cut at a window's edge at 2^31, whose entries are read back
// from a target that refuses such a place.
TEST(BlockOrder, PiecesAndRunsAtTheirBounds)
{
    const struct {
        const char *name;
        Bytes p;
        std::size_t run, hold, runs;
    } cases[] = {
        {"the same place", block(5, "aaaa") + block(5, "bbbb") + block(0, "c") + block(5, "dd"), 100, 1000, 1},
        {"no byte to write, in no order", block(9, "") + block(3, "") + block(40, ""), 100, 1000, 1},
        {"runs past what is held", block(9, Bytes(60000, 'h')) + block(3, Bytes(60000, 'i')) + block(1, "j"), 2, 70000,
         2},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        bool cut = false;
        const Bytes target(30, 't');
        const Bytes expected = byte_loop(target, c.p, c.p.size(), cut);
        kit::MemFile mp{c.p};
        patch::Order order;
        order.index_at_most = c.run;
        // Blocks that write nothing take the index even where an image may be.
        order.image_at_most = std::string_view(c.name).starts_with("no byte") ? patch::Order::max_image : 0;
        order.hold_at_most = c.hold;
        std::FILE *outp = stream_of(target);
        EXPECT_EQ(apply_ordered(c.p, mp, outp, order), patch::Loop::done);
        EXPECT_EQ(order.runs, c.runs);
        EXPECT_EQ(contents(outp), expected);
        std::fclose(outp);
    }
    const std::int32_t high = INT32_MAX - 20;
    const Bytes p = block(high, Bytes(100, 'e')) + block(INT32_MAX - 1, Bytes(10, 'f')) + block(0, "g");
    kit::MemFile mp{p};
    kit::MemFile mt{Bytes(30, 't')};
    mt.fail_at = std::size_t{1} << 30;
    std::FILE *outp = kit::mem_open(mt, "r+b");
    patch::Order order;
    order.image_at_most = 0;
    EXPECT_EQ(apply_ordered(p, mp, outp, order), patch::Loop::target_read_error);
    std::fclose(outp);
    const std::int64_t e = 6, f = e + 100 + 6, g = f + 10 + 6, two31 = std::int64_t{1} << 31;
    const std::vector<std::array<std::int64_t, 3>> want = {
        {g, 0, 1}, {e, high, 21}, {f, INT32_MAX - 1, 2}, {e + 21, two31, 79}, {f + 2, two31, 8}};
    std::vector<std::array<std::int64_t, 3>> got;
    for (const patch::Order::Entry &x : order.entries)
        got.push_back({x.from, x.offset, x.len});
    EXPECT_EQ(got, want);
}

// Order invariants O2 and O3: a patch file that another program changes
// between the study and the loop (zeros over it, blocks of another
// layout in the same bytes, fewer bytes) stops the loop as changed before
// a byte is written, its index never longer than the study counted,
// whether applied over an image or by the index, the file held whole or
// read a block at a time.
TEST(BlockOrder, APatchFileChangedAfterTheStudyStopsBeforeTheFirstWrite)
{
    Bytes p;
    for (int i = 0; i < 300; ++i) // shuffled: the loop goes by the index
        p += block((i * 7919) % 300 * 10, "ab");
    const Bytes target(4000, 't');
    Bytes other; // as many bytes, in blocks of another count
    while (other.size() + 6 + 10 <= p.size())
        other += block(0, "0123456789");
    other += Bytes(p.size() - other.size(), '\0');
    ASSERT_EQ(other.size(), p.size());
    const struct {
        const char *name;
        Bytes now;
    } cases[] = {{"zeros", Bytes(p.size(), '\0')},
                 {"another layout", other},
                 {"cut short", p.substr(0, p.size() / 2)},
                 {"one block longer", p.substr(0, 4) + kit::hex("FF 00") + p.substr(6)}};
    for (const auto &c : cases)
        for (const char *way : {"an image", "the index, held whole", "the index, read by place"}) {
            SCOPED_TRACE(std::string(c.name) + ", " + way);
            kit::MemFile mp{p};
            std::FILE *inp = kit::mem_open(mp, "rb");
            patch::Order order;
            patch::Study st = patch::study(inp, order.learn());
            order.settle();
            if (way[0] == 't')
                order.image_at_most = 0;
            if (std::string_view(way).ends_with("place"))
                order.hold_at_most = 0;
            ASSERT_TRUE(order.usable);
            ASSERT_EQ(std::fseek(inp, 0, SEEK_SET), 0);
            mp.data = c.now;
            kit::MemFile mt{target};
            std::FILE *outp = kit::mem_open(mt, "r+b");
            EXPECT_EQ(patch::apply(inp, outp, st.end - st.tail, order), patch::Loop::changed);
            EXPECT_LE(order.entries.capacity(), std::size_t{300});
            std::fclose(inp);
            std::fclose(outp);
            EXPECT_EQ(mt.data, target);
        }
}

} // namespace
