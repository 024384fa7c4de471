// The windows of the block loop, held to the byte loop; built twice, as
// the programs have it and in small memory (the DOS build's windows and
// no index), so that both are tested on every host.
#include "byte_loop.h"
#include "checkfile.h"
#include "harness.h"
#include "memfile.h"
#include "patchfile.h"

#include <algorithm>
#include <string>

#include <gtest/gtest.h>

using kit::block;
using kit::byte_loop;
using kit::Bytes;
using kit::contents;
using kit::stream_of;

namespace {

// The same random patches for every test here.
struct Random {
    std::uint32_t seed = 2026;
    std::uint32_t operator()(std::uint32_t n)
    {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 8) % n;
    }
    // A patch of blocks near, across and over each other's windows, in
    // every order, some longer than a window's tail, past the end.
    Bytes patch()
    {
        Bytes p;
        std::uint32_t last = 0;
        for (std::uint32_t n = 1 + (*this)(40); n > 0; --n) {
            std::uint32_t kind = (*this)(6);
            std::uint32_t off = kind == 0   ? (*this)(300000)
                                : kind == 1 ? last + (*this)(70000)
                                : kind == 2 ? last - std::min(last, (*this)(500))
                                : kind == 3 ? (last / 4096 + 1) * 4096 - 1 - (*this)(8) // at a window's last bytes
                                            : last + (*this)(64);
            std::uint32_t len = (*this)(20) == 0 ? 60000 + (*this)(5536) : (*this)(4) == 0 ? 0 : (*this)(300);
            Bytes data(len, '\0');
            for (char &c : data)
                c = static_cast<char>((*this)(256));
            p += block(static_cast<std::int32_t>(off), data);
            last = off;
        }
        return p;
    }
    Bytes target(std::size_t n)
    {
        Bytes t(n, 'o');
        for (char &c : t)
            c = static_cast<char>('a' + (*this)(26));
        return t;
    }
};

// The blocks of p sorted by offset, each that would overlap the one
// before left out: a patch as mkpatch writes it.
Bytes in_order(const Bytes &p)
{
    std::vector<std::pair<std::int64_t, Bytes>> blocks;
    for (std::size_t at = 0; at + 6 <= p.size();) {
        auto u = [&](std::size_t i) { return static_cast<std::uint32_t>(static_cast<unsigned char>(p[at + i])); };
        const auto off = static_cast<std::int32_t>(u(0) | u(1) << 8 | u(2) << 16 | u(3) << 24);
        const std::size_t len = u(4) | u(5) << 8;
        blocks.emplace_back(off, p.substr(at + 6, len));
        at += 6 + len;
    }
    std::stable_sort(blocks.begin(), blocks.end(), [](auto &a, auto &b) { return a.first < b.first; });
    Bytes out;
    std::int64_t end = 0;
    for (auto &[off, data] : blocks) {
        if (off < end)
            continue;
        out += block(static_cast<std::int32_t>(off), data);
        if (!data.empty())
            end = off + static_cast<std::int64_t>(data.size());
    }
    return out;
}

} // namespace

// Random patches: the windows give the bytes the byte loop gives, also
// when the patch file ends early or fails to read at any byte, whether
// a window holds the longest block or not.
TEST(BlockLoop, WindowsWriteWhatTheByteLoopWrites)
{
    Random rnd;
    for (int round = 0; round < 300; ++round) {
        const Bytes target = rnd.target(rnd(3) == 0 ? rnd(100) : 150000 + rnd(100000));
        const Bytes p = rnd.patch();
        std::size_t cut = rnd(2) ? p.size() : rnd(static_cast<std::uint32_t>(p.size()) + 1);
        SCOPED_TRACE("round " + std::to_string(round) + ", patch " + std::to_string(p.size()) + " bytes, cut at " +
                     std::to_string(cut));
        bool in_data = false;
        const Bytes expected = byte_loop(target, p, cut, in_data);
        const bool whole = cut == p.size();
        for (bool failing : {false, true}) {
            if (whole && failing)
                continue;
            kit::MemFile mp{failing ? p : p.substr(0, cut)};
            if (failing)
                mp.fail_at = cut;
            std::FILE *inp = kit::mem_open(mp, "rb");
            std::FILE *outp = stream_of(target);
            patch::Loop r = patch::apply(inp, outp);
            EXPECT_EQ(r, failing ? patch::Loop::read_error : in_data ? patch::Loop::cut_short : patch::Loop::done);
            EXPECT_EQ(contents(outp), expected);
            std::fclose(inp);
            std::fclose(outp);
        }
    }
}

// Invariant S1: the sum of what a stopped run's target would become is
// the byte loop's, a window at a time or whole, for targets short of
// the patch's end and past it, and blocks past the limit are refused.
TEST(SumApplied, IsTheSumOfTheByteLoopsResult)
{
    Random rnd;
    for (int round = 0; round < 200; ++round) {
        const Bytes p = round % 2 ? in_order(rnd.patch()) : rnd.patch(); // the side by side pass, or windows
        const Bytes target = rnd.target(rnd(4) == 0 ? rnd(100) : 100000 + rnd(150000));
        SCOPED_TRACE("round " + std::to_string(round));
        bool in_data = false;
        const Bytes expected = byte_loop(target, p, p.size(), in_data);
        patch::Sum want;
        patch::add(want, reinterpret_cast<const unsigned char *>(expected.data()), expected.size());
        const auto whole = static_cast<std::int64_t>(expected.size());
        for (std::int64_t limit : {whole, whole - 1}) {
            const bool grows = expected.size() > target.size();
            if (limit < whole && !grows)
                continue;
            kit::MemFile mp{p}, mt{target};
            std::FILE *inp = kit::mem_open(mp, "rb");
            std::FILE *t = kit::mem_open(mt, "rb");
            patch::Sum got;
            patch::Loop r = patch::sum_applied(inp, t, static_cast<std::int64_t>(target.size()), limit,
                                               static_cast<std::int64_t>(p.size()), got);
            if (limit == whole) {
                EXPECT_EQ(r, patch::Loop::done);
                EXPECT_EQ(got, want);
            } else {
                EXPECT_EQ(r, patch::Loop::write_error); // its furthest block ends past the limit
            }
            EXPECT_EQ(mt.data, target); // nothing written
            std::fclose(inp);
            std::fclose(t);
        }
    }
}

// A target that cannot be read and a patch that fails part way: said as
// such, never a sum.
TEST(SumApplied, AFailedReadIsNoVerdict)
{
    const Bytes target(30000, 't');
    for (const Bytes &p : {block(10, Bytes(20000, 'A')) + block(9000, Bytes(5, 'B')),   // windows
                           block(10, Bytes(20000, 'A')) + block(29000, Bytes(5, 'B'))}) // side by side
        for (bool patch_fails : {false, true}) {
            kit::MemFile mp{p}, mt{target};
            (patch_fails ? mp : mt).fail_at = 12000;
            std::FILE *inp = kit::mem_open(mp, "rb");
            std::FILE *t = kit::mem_open(mt, "rb");
            patch::Sum got;
            patch::Loop r = patch::sum_applied(inp, t, static_cast<std::int64_t>(target.size()), 1 << 20,
                                               static_cast<std::int64_t>(p.size()), got);
            EXPECT_EQ(r, patch_fails ? patch::Loop::read_error : patch::Loop::target_read_error);
            std::fclose(inp);
            std::fclose(t);
        }
}
