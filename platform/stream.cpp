// Stream helpers that are the same on every host: the checked close, the
// guard of a seek, and the test seam every opened stream goes through.
#include "host.h"
#include "platform.h"

#include <cerrno>

namespace plat {

Seam *seam = nullptr;

std::FILE *hooked(std::FILE *f, const std::string &name, const char *mode)
{
    return f && seam ? seam->wrap(f, name, mode) : f;
}

int seek_to(std::FILE *f, std::int64_t pos)
{
    if (pos < 0) { // names no position: never seek somewhere else instead
        errno = EINVAL;
        return -1;
    }
    return host::seek64(f, pos);
}

int close_checked(std::FILE *f)
{
    int bad = std::fflush(f) != 0 || std::ferror(f);
    bad |= std::fclose(f) != 0;
    return bad ? -1 : 0;
}

} // namespace plat
