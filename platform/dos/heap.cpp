#include "runtime.h"

#include "checked.h"

#include <cstring>

namespace dosrt {

// Each block starts with a header: its whole size, header included,
// with the low bit set while it is in use. Blocks tile the region, so
// that the next block is always at p + size.
namespace {

constexpr std::size_t header = 4;

std::uint32_t get(const unsigned char *p)
{
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
           static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

void set(unsigned char *p, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<unsigned char>(v >> (8 * i));
}

} // namespace

void Heap::init(void *region, std::size_t n)
{
    // Aligned to 4 at both ends: every block's data is then aligned too.
    auto at = reinterpret_cast<std::uintptr_t>(region);
    std::size_t skip = (4 - at % 4) % 4;
    base = static_cast<unsigned char *>(region) + skip;
    size = n > skip ? (n - skip) & ~std::size_t{3} : 0;
    if (size >= header)
        set(base, static_cast<std::uint32_t>(size));
    else
        size = 0;
}

void *Heap::take(std::size_t n)
{
    if (n > size)
        return nullptr;
    std::size_t want = (n + header + 3) & ~std::size_t{3};
    for (std::size_t at = 0; at < size;) {
        unsigned char *b = base + at;
        std::uint32_t h = get(b);
        std::size_t len = h & ~std::uint32_t{1};
        if (!(h & 1)) {
            // Free blocks after this one are merged first: freeing left them apart.
            while (at + len < size && !(get(base + at + len) & 1))
                len += get(base + at + len);
            set(b, static_cast<std::uint32_t>(len));
            if (len >= want) {
                if (len - want >= header + 4) { // the rest stays a free block of its own
                    set(b + want, static_cast<std::uint32_t>(len - want));
                    len = want;
                }
                set(b, static_cast<std::uint32_t>(len | 1));
                KIT_ASSERT(at + len <= size && (at + header) % 4 == 0 && len >= n + header,
                           "H1, a block wholly inside the region, aligned, as large as asked");
                return b + header;
            }
        }
        at += len;
    }
    return nullptr;
}

void Heap::give(void *p)
{
    if (!p)
        return;
    unsigned char *b = static_cast<unsigned char *>(p) - header;
    KIT_ASSERT(b >= base && b < base + size && (get(b) & 1), "H1, a block given back is a live one of the region");
    set(b, get(b) & ~std::uint32_t{1});
}

std::size_t Heap::free_bytes() const
{
    std::size_t n = 0;
    for (std::size_t at = 0; at < size;) {
        std::uint32_t h = get(base + at);
        if (!(h & 1))
            n += h;
        at += h & ~std::uint32_t{1};
    }
    return n;
}

} // namespace dosrt
