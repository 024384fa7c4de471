// The DOS build's runtime, its parts that need no DOS: the formatting
// held to the C library's, and the heap to its invariant.
#include "runtime.h"

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <map>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

// What a vsnprintf-like function writes into n bytes, and the length it
// returns, as one string to compare.
std::string formatted(int (*vformat)(char *, std::size_t, const char *, std::va_list), std::size_t n, const char *fmt,
                      ...)
{
    std::va_list ap;
    va_start(ap, fmt);
    std::string out(n, '#');
    int len = vformat(n ? out.data() : nullptr, n, fmt, ap);
    va_end(ap);
    return std::to_string(len) + ":" + (n ? std::string(out.c_str()) : "");
}

int libc_vformat(char *out, std::size_t n, const char *fmt, std::va_list ap) { return std::vsnprintf(out, n, fmt, ap); }

} // namespace

// What the cores format, as the C library formats it: 64-bit decimals
// to their largest (by 16-bit steps, as 16-bit code divides), hex with
// zeros, widths, signs, and a buffer too short for the text.
TEST(DosRuntime, FormatsAsTheCLibraryDoes)
{
    const std::uint64_t sizes[] = {0, 9, 10, 65535, 65536, 4294967295u, 4294967296u, 1000000000000000000u, UINT64_MAX};
    for (std::size_t n : {std::size_t{64}, std::size_t{5}, std::size_t{1}, std::size_t{0}}) {
        for (std::uint64_t v : sizes) {
            auto u = static_cast<unsigned long long>(v);
            EXPECT_EQ(formatted(dosrt::format, n, "%llu bytes", u), formatted(libc_vformat, n, "%llu bytes", u));
            EXPECT_EQ(formatted(dosrt::format, n, "[%08x]", static_cast<unsigned>(v)),
                      formatted(libc_vformat, n, "[%08x]", static_cast<unsigned>(v)));
            EXPECT_EQ(formatted(dosrt::format, n, "%llX", u), formatted(libc_vformat, n, "%llX", u));
        }
        for (int v : {0, 7, -7, 2147483647, -2147483647 - 1}) {
            EXPECT_EQ(formatted(dosrt::format, n, "%d|%5d|%05d", v, v, v),
                      formatted(libc_vformat, n, "%d|%5d|%05d", v, v, v));
            EXPECT_EQ(formatted(dosrt::format, n, "%ld", static_cast<long>(v)),
                      formatted(libc_vformat, n, "%ld", static_cast<long>(v)));
        }
        EXPECT_EQ(formatted(dosrt::format, n, "%s: %s: %s\n", "install", "veq2exe\\tactical.exe", "No such file"),
                  formatted(libc_vformat, n, "%s: %s: %s\n", "install", "veq2exe\\tactical.exe", "No such file"));
        EXPECT_EQ(formatted(dosrt::format, n, "%c%%%zu", 'x', std::size_t{42}),
                  formatted(libc_vformat, n, "%c%%%zu", 'x', std::size_t{42}));
    }
    char buf[21];
    for (std::uint64_t v : sizes) {
        EXPECT_EQ(dosrt::decimal(v, buf), static_cast<int>(std::to_string(v).size()));
        EXPECT_EQ(std::string(buf), std::to_string(v));
    }
}

// Heap invariant H1: random takes and gives; every block inside the
// region, aligned and apart from the others; a request too large gets
// null; everything given back merges into one block again.
TEST(DosRuntime, HeapBlocksStayInsideAndApart)
{
    std::vector<unsigned char> region(10001);
    dosrt::Heap heap;
    heap.init(region.data() + 1, region.size() - 1); // an odd start: aligned inside
    const std::size_t whole = heap.free_bytes();
    std::mt19937 rnd(30);
    std::map<unsigned char *, std::size_t> live;
    int refused = 0;
    for (int step = 0; step < 20000; ++step) {
        if (live.empty() || rnd() % 3 != 0) {
            std::size_t n = rnd() % 8 == 0 ? rnd() % 3000 : rnd() % 100;
            auto *p = static_cast<unsigned char *>(heap.take(n));
            if (!p) {
                ++refused;
                continue;
            }
            ASSERT_EQ(reinterpret_cast<std::uintptr_t>(p) % 4, 0u);
            ASSERT_GE(p, region.data());
            ASSERT_LE(p + n, region.data() + region.size());
            auto next = live.lower_bound(p);
            if (next != live.end()) {
                ASSERT_LE(p + n, next->first);
            }
            if (next != live.begin()) {
                ASSERT_LE(std::prev(next)->first + std::prev(next)->second, p);
            }
            std::fill(p, p + n, static_cast<unsigned char>(step)); // the headers must survive it
            live[p] = n;
        } else {
            auto it = live.begin();
            std::advance(it, static_cast<long>(rnd() % live.size()));
            heap.give(it->first);
            live.erase(it);
        }
    }
    EXPECT_GT(refused, 0); // the region was full at times
    EXPECT_EQ(heap.take(region.size()), nullptr);
    for (auto &[p, n] : live)
        heap.give(p);
    EXPECT_EQ(heap.free_bytes(), whole);
    EXPECT_NE(heap.take(whole - 8), nullptr); // one block again, merged as it was taken
}
