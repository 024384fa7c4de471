// Stream helpers that are the same on every host: the checked close, the
// guard of a seek, and the test seam every opened stream goes through.
#include "checked.h"
#include "cmdline.h"
#include "files.h"
#include "host.h"
#include "seam.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>

namespace plat {

Seam *seam = nullptr;

std::FILE *hooked(std::FILE *f, const std::string &name, const char *mode)
{
    return f && seam ? seam->wrap(f, name, mode) : f;
}

namespace {
int closed_at_start = 0; // a bit for each standard descriptor
} // namespace

void note_closed(int fd) { closed_at_start |= 1 << fd; }
bool was_closed(int fd) { return (closed_at_start >> fd & 1) != 0; }

int seek_to(std::FILE *f, std::int64_t pos)
{
    if (pos < 0) { // names no position: never seek somewhere else instead
        errno = EINVAL;
        return -1;
    }
    return host::seek64(f, pos);
}

std::int64_t read_at(std::FILE *f, std::int64_t pos, unsigned char *buf, std::size_t n)
{
    if (pos < 0) {
        errno = EINVAL;
        return -1;
    }
    if (seam) {
        if (seam->call && seam->call(f, "read") != 0)
            return -1;
        f = seam->real(f);
    }
    std::int64_t k = host::read_at(f, pos, buf, n);
    if (k != -2)
        return k;
    // A stream of no file (memory, in the tests and the fuzz targets)
    // reads itself.
    if (seek_to(f, pos) != 0)
        return -1;
    std::size_t got = std::fread(buf, 1, n, f);
    return got < n && std::ferror(f) ? -1 : static_cast<std::int64_t>(got);
}

Small read_small(std::FILE *f, std::size_t most, std::string &text)
{
    text.clear();
    for (int c; (c = std::getc(f)) != EOF;) {
        if (text.size() == most)
            return Small::too_long;
        text += static_cast<char>(c);
    }
    return std::ferror(f) ? Small::read_error : Small::ok;
}

int flush_to_disk(std::FILE *f)
{
    if (std::fflush(f) != 0 || std::ferror(f))
        return -1;
    if (seam && seam->call && seam->call(f, "sync") != 0)
        return -1;
    return host::sync_file(f);
}

int close_checked(std::FILE *f)
{
    int bad = std::fflush(f) != 0 || std::ferror(f);
    bad |= std::fclose(f) != 0;
    return bad ? -1 : 0;
}

#if defined(KIT_CHECKED)
void invariant_failed(const char *what, const char *file, int line)
{
    std::fprintf(stderr, "%s:%d: invariant broken: %s\n", file, line, what);
    std::abort();
}
#endif

} // namespace plat
