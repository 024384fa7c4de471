// mkpatch's making, called directly with smaller block limits: its patch
// is as small as the format allows, checked against a plain quadratic
// search over every way of grouping the runs of changed bytes, and it
// turns ORIGINAL into MODIFIED (its undo patch back).
#include "harness.h"
#include "mkpatch.h"
#include "mkpatch_reference.h"
#include "patchfile.h"

#include <gtest/gtest.h>
#include <random>
#include <vector>

using kit::Bytes;
using kit::contents;
using kit::smallest;
using kit::stream_of;

namespace {

// Makes the patch (and the undo patch when the lengths agree) and checks
// it in every way; returns its size.
std::uint64_t made_and_checked(const Bytes &orig, const Bytes &mod, std::size_t limit)
{
    bool with_undo = orig.size() == mod.size();
    std::FILE *o = stream_of(orig), *m = stream_of(mod), *p = std::tmpfile(), *u = with_undo ? std::tmpfile() : nullptr;
    Made made = make(o, m, p, u, limit);
    EXPECT_EQ(made.kind, Made::made);
    Bytes pbytes = contents(p);
    EXPECT_EQ(made.size, pbytes.size());
    // Every block within the limit; the patch turns orig into mod.
    for (std::size_t at = 0; at + 6 <= pbytes.size();) {
        auto len = static_cast<std::size_t>(static_cast<unsigned char>(pbytes[at + 4]) |
                                            static_cast<unsigned char>(pbytes[at + 5]) << 8);
        EXPECT_LE(len, limit);
        at += 6 + len;
    }
    std::FILE *t = stream_of(orig);
    std::rewind(p);
    EXPECT_EQ(patch::apply(p, t), patch::Loop::done);
    EXPECT_EQ(contents(t), mod);
    if (u) {
        std::FILE *back = stream_of(mod);
        std::rewind(u);
        EXPECT_EQ(patch::apply(u, back), patch::Loop::done);
        EXPECT_EQ(contents(back), orig);
        std::fclose(back);
        std::fclose(u);
    }
    for (std::FILE *f : {o, m, p, t})
        std::fclose(f);
    return made.size;
}

TEST(Make, IsAsSmallAsTheFormatAllowsOnRandomFiles)
{
    std::mt19937 rng(20261221);
    for (int round = 0; round < 3000; ++round) {
        std::size_t limit = 1 + rng() % 24;
        std::size_t n = rng() % 400;
        Bytes orig(n, 'x');
        for (auto &c : orig)
            c = static_cast<char>('a' + rng() % 3);
        Bytes mod = orig;
        unsigned density = 1 + rng() % 8; // in eighths
        for (std::size_t i = 0; i < n;) {
            // Changes come in runs of random length, gaps around a header.
            std::size_t run = rng() % (rng() % 4 == 0 ? 3 * limit + 1 : 4) + 1;
            if (rng() % 8 < density)
                for (std::size_t k = i; k < std::min(n, i + run); ++k)
                    mod[k] = static_cast<char>(mod[k] ^ 0x20);
            i += run + rng() % 8;
        }
        if (rng() % 5 == 0)
            mod += Bytes(rng() % (2 * limit), 'g'); // grown past the old end
        SCOPED_TRACE("round " + std::to_string(round) + ", limit " + std::to_string(limit));
        EXPECT_EQ(made_and_checked(orig, mod, limit), smallest(orig, mod, limit));
        if (testing::Test::HasFailure())
            break;
    }
}

// Where greedy joining lost up to 5 bytes: runs just short of the block
// limit with short runs within a header's length on either side.
TEST(Make, IsSmallestNearTheBlockLimit)
{
    const std::size_t limit = 0xFFFF;
    for (std::size_t big = 65525; big <= 65531; ++big) {
        for (std::size_t before = 1; before <= 5; ++before) {
            for (std::size_t after = 1; after <= 5; ++after) {
                Bytes orig(big + 40, 'o'), mod = orig;
                std::size_t at = 10;
                mod[at - before - 1] = 'x';                 // a short run before,
                for (std::size_t k = at; k < at + big; ++k) // the long run,
                    mod[k] = 'm';
                mod[at + big + after] = 'y'; // a short run after
                mod[at + big + after + 2] = 'z';
                SCOPED_TRACE(std::to_string(big) + " " + std::to_string(before) + " " + std::to_string(after));
                EXPECT_EQ(made_and_checked(orig, mod, limit), smallest(orig, mod, limit));
            }
        }
    }
}

// Thousands of runs with gaps too short to end the search: the patch is
// written as it goes, and is still the smallest.
TEST(Make, LongSearchesStaySmallest)
{
    std::mt19937 rng(7);
    for (std::size_t limit : {8u, 50u, 300u}) {
        Bytes orig(20000, 'o'), mod = orig;
        for (std::size_t i = 0; i < mod.size(); i += 1 + rng() % 6)
            mod[i] = 'm';
        SCOPED_TRACE("limit " + std::to_string(limit));
        EXPECT_EQ(made_and_checked(orig, mod, limit), smallest(orig, mod, limit));
    }
}

// Runs and gaps that cross the 64 KiB reads, with and without growth.
TEST(Make, ReadsInChunksWithoutSeams)
{
    std::mt19937 rng(64);
    for (std::size_t limit : {0xFFFFu, 1000u, 7u}) {
        Bytes orig(3 * 65536 + 100, 'o'), mod = orig;
        for (std::size_t edge = 65536; edge < orig.size(); edge += 65536)
            for (std::size_t k = edge - 4; k < edge + 3; k += 1 + rng() % 3)
                mod[k] = 'e';
        for (int n = 0; n < 300; ++n)
            mod[rng() % mod.size()] = 'r';
        SCOPED_TRACE("limit " + std::to_string(limit));
        EXPECT_EQ(made_and_checked(orig, mod, limit), smallest(orig, mod, limit));
        Bytes grown = mod + Bytes(70000, 'g');
        EXPECT_EQ(made_and_checked(orig, grown, limit), smallest(orig, grown, limit));
    }
}

} // namespace

namespace {

// A limit that no 16-bit len could hold, or none, is refused at the
// interface, with nothing written: never a block cut to 16 bits.
TEST(Make, RefusesABlockLimitOutsideTheFormat)
{
    const Bytes orig(80000, 'o'), mod(80000, 'm');
    for (std::size_t limit : {std::size_t{0}, std::size_t{65536}, std::size_t{70000}}) {
        std::FILE *o = stream_of(orig), *m = stream_of(mod), *p = std::tmpfile();
        EXPECT_EQ(make(o, m, p, nullptr, limit).kind, Made::bad_limit) << limit;
        EXPECT_EQ(contents(p), "");
        for (std::FILE *f : {o, m, p})
            std::fclose(f);
    }
}

} // namespace
