// The DOS build's small runtime: the few C and C++ library functions the
// cores call, which no C library provides inside DOS. Its pure parts are
// here, apart from the extern "C" names (libc.cpp), so that the native
// tests call them too.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>

namespace dosrt {

// vsnprintf for what the cores format: %s, %c, %d, %u, %x and %X with
// the flag 0, a width, and the lengths l, ll and z; %%. Writes at most
// n - 1 bytes and a NUL into out (none when n is 0) and returns the
// length the whole text has. Never divides 64-bit numbers (16-bit code
// has no such division).
int format(char *out, std::size_t n, const char *fmt, std::va_list ap);

// The decimal digits of v, into buf (at least 21 bytes), NUL-ended;
// returns their count.
int decimal(std::uint64_t v, char *buf);

// A first-fit heap over one region, its free blocks merged as they are
// freed.
//
// Invariant H1: every block handed out lies wholly inside the region,
// is aligned to 4 bytes and overlaps no other live block; a request the
// region cannot meet gets null, never a block that runs past its end.
struct Heap {
    unsigned char *base = nullptr;
    std::size_t size = 0;
    void init(void *region, std::size_t n);
    void *take(std::size_t n);
    void give(void *p);
    std::size_t free_bytes() const; // for the tests
};

} // namespace dosrt
