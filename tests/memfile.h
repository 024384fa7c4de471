// A byte stream in memory, for driving the programs' cores from fuzzers
// and tests without touching a disk. glibc's fopencookie.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <sys/types.h>

namespace kit {

struct MemFile {
    std::string data;
    std::size_t pos = 0;
    std::size_t fail_at = SIZE_MAX; // reads and writes fail from this position on
};

inline std::FILE *mem_open(MemFile &m, const char *mode)
{
    cookie_io_functions_t io{};
    io.read = [](void *c, char *buf, std::size_t n) -> ssize_t {
        auto *mf = static_cast<MemFile *>(c);
        if (mf->pos >= mf->fail_at)
            return -1;
        std::size_t k = mf->pos < mf->data.size() ? std::min(n, mf->data.size() - mf->pos) : 0;
        k = std::min(k, mf->fail_at - mf->pos);
        std::memcpy(buf, mf->data.data() + mf->pos, k);
        mf->pos += k;
        return static_cast<ssize_t>(k);
    };
    io.write = [](void *c, const char *buf, std::size_t n) -> ssize_t {
        auto *mf = static_cast<MemFile *>(c);
        if (mf->pos >= mf->fail_at)
            return 0; // a cookie's failed write, as fopencookie asks: -1 would count as written
        n = std::min(n, mf->fail_at - mf->pos);
        if (mf->data.size() < mf->pos + n)
            mf->data.resize(mf->pos + n, '\0'); // a gap past the end reads as zeros, as on a disk
        std::memcpy(mf->data.data() + mf->pos, buf, n);
        mf->pos += n;
        return static_cast<ssize_t>(n);
    };
    io.seek = [](void *c, off64_t *off, int whence) -> int {
        auto *mf = static_cast<MemFile *>(c);
        off64_t base = whence == SEEK_SET   ? 0
                       : whence == SEEK_CUR ? static_cast<off64_t>(mf->pos)
                                            : static_cast<off64_t>(mf->data.size());
        if (base + *off < 0)
            return -1;
        mf->pos = static_cast<std::size_t>(base + *off);
        *off = static_cast<off64_t>(mf->pos);
        return 0;
    };
    io.close = [](void *) { return 0; };
    return fopencookie(&m, mode, io);
}

} // namespace kit
