#include "checkfile.h"

#include <cinttypes>
#include <cstring>
#include <zlib.h>

namespace patch {

void add(Sum &s, const unsigned char *bytes, std::size_t n)
{
    // zlib takes at most a uInt at a time.
    while (n > 0) {
        auto part = static_cast<uInt>(n < 1u << 30 ? n : 1u << 30);
        s.crc = static_cast<std::uint32_t>(crc32(s.crc, bytes, part));
        s.size += part;
        bytes += part;
        n -= part;
    }
}

bool sum_of(std::FILE *f, Sum &s)
{
    unsigned char buf[1 << 15];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0)
        add(s, buf, n);
    return !std::ferror(f);
}

namespace {

const char magic[] = "veqkit-check 1";
const char *const names[3] = {"patch", "before", "after"};

void line(std::string &out, const char *name, const Sum &s)
{
    char buf[64];
    std::snprintf(buf, sizeof buf, "%s %" PRIu64 " %08" PRIx32 "\n", name, s.size, s.crc);
    out += buf;
}

// "NAME SIZE CRC" exactly: decimal digits, eight lower-case hex digits.
bool read_line(const std::string &text, const char *name, Sum &s)
{
    std::size_t n = std::strlen(name);
    if (text.compare(0, n, name) != 0 || text.size() < n + 2 || text[n] != ' ')
        return false;
    std::size_t i = n + 1;
    std::uint64_t size = 0;
    std::size_t digits = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i, ++digits) {
        if (size > (UINT64_MAX - 9) / 10)
            return false;
        size = size * 10 + static_cast<unsigned>(text[i] - '0');
    }
    if (digits == 0 || digits > 20 || i + 9 != text.size() || text[i] != ' ')
        return false;
    std::uint32_t crc = 0;
    for (++i; i < text.size(); ++i) {
        char c = text[i];
        int v = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
        if (v < 0)
            return false;
        crc = crc << 4 | static_cast<std::uint32_t>(v);
    }
    s = {size, crc};
    return true;
}

} // namespace

std::string format(const CheckFile &c)
{
    std::string out = std::string(magic) + "\n";
    line(out, names[0], c.patch);
    line(out, names[1], c.before);
    line(out, names[2], c.after);
    return out;
}

Parsed parse(std::FILE *f, CheckFile &c)
{
    // Four lines of at most 45 bytes: anything longer is no check file,
    // and a device or a huge file is never read on.
    std::string text;
    for (int ch; (ch = std::getc(f)) != EOF;) {
        if (text.size() >= 256)
            return Parsed::damaged;
        text += static_cast<char>(ch);
    }
    if (std::ferror(f))
        return Parsed::read_error;
    std::string lines[4];
    std::size_t count = 0, at = 0;
    while (at < text.size()) {
        std::size_t end = text.find('\n', at);
        if (end == std::string::npos || count == 4)
            return Parsed::damaged; // a last line without its end, or more lines
        std::string l = text.substr(at, end - at);
        if (!l.empty() && l.back() == '\r')
            l.pop_back();
        lines[count++] = l;
        at = end + 1;
    }
    Sum *sums[3] = {&c.patch, &c.before, &c.after};
    if (count != 4 || lines[0] != magic)
        return Parsed::damaged;
    for (int k = 0; k < 3; ++k)
        if (!read_line(lines[k + 1], names[k], *sums[k]))
            return Parsed::damaged;
    return Parsed::ok;
}

std::string check_name(const std::string &patch_name)
{
    std::size_t base = patch_name.find_last_of("/\\:");
    base = base == std::string::npos ? 0 : base + 1;
    std::size_t dot = patch_name.rfind('.');
    if (dot == std::string::npos || dot <= base) // none, or a name that starts with its only dot
        return patch_name + ".sum";
    return patch_name.substr(0, dot) + ".sum";
}

} // namespace patch
