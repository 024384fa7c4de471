// Text for messages: numbers, printf in the user's encoding, and code
// page 866 as UTF-8.
#include "cp866.h"
#include "host.h"
#include "platform.h"

#include <cstdarg>
#include <cstring>

namespace plat {
namespace {

void put_utf8(std::string &out, unsigned char b)
{
    out += b < 0x80 ? std::string(1, static_cast<char>(b)) : utf8_of(cp866_unicode[b - 0x80]);
}

} // namespace

std::string shown(const std::string &name)
{
    std::string out;
    for (char ch : name) {
        auto c = static_cast<unsigned char>(ch);
        const char *esc = c == '\a'   ? "\\a"
                          : c == '\b' ? "\\b"
                          : c == '\t' ? "\\t"
                          : c == '\n' ? "\\n"
                          : c == '\v' ? "\\v"
                          : c == '\f' ? "\\f"
                          : c == '\r' ? "\\r"
                                      : nullptr;
        if (esc) {
            out += esc;
        } else if (c < 0x20 || c == 0x7F) {
            out += '\\';
            out += static_cast<char>('0' + (c >> 6));
            out += static_cast<char>('0' + ((c >> 3) & 7));
            out += static_cast<char>('0' + (c & 7));
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

std::string utf8_of(std::uint32_t u)
{
    std::string out;
    if (u < 0x80) {
        out += static_cast<char>(u);
    } else if (u < 0x800) {
        out += static_cast<char>(0xC0 | (u >> 6));
    } else if (u < 0x10000) {
        out += static_cast<char>(0xE0 | (u >> 12));
        out += static_cast<char>(0x80 | ((u >> 6) & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (u >> 18));
        out += static_cast<char>(0x80 | ((u >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((u >> 6) & 0x3F));
    }
    if (u >= 0x80)
        out += static_cast<char>(0x80 | (u & 0x3F));
    return out;
}

std::string cp866_to_utf8(const std::string &text)
{
    std::string out;
    for (char c : text)
        put_utf8(out, static_cast<unsigned char>(c));
    return out;
}

int uprintf(std::FILE *f, const char *fmt, ...)
{
    std::va_list ap, again;
    va_start(ap, fmt);
    va_copy(again, ap);
    int n = std::vsnprintf(nullptr, 0, fmt, ap);
    va_end(ap);
    std::string s(n > 0 ? static_cast<std::size_t>(n) : 0, '\0');
    if (n > 0)
        std::vsnprintf(s.data(), s.size() + 1, fmt, again);
    va_end(again);
    return host::write_arg(f, s);
}

std::string dec(std::uint64_t n)
{
    char buf[24];
    std::snprintf(buf, sizeof buf, "%llu", static_cast<unsigned long long>(n));
    return buf;
}

} // namespace plat
