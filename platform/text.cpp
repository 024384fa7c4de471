// Text for messages: numbers, printf in the user's encoding, and code
// page 866 as UTF-8.
#include "console.h"
#include "cp866.h"
#include "host.h"

#include <cstdarg>
#include <cstring>

namespace plat {
namespace {

// Bytes below 0x80 are ASCII and pass as they are; the others index the table from 0x80, so byte
// 0x80 (А, U+0410) reads entry 0 and comes out as D0 90.
void put_utf8(std::string &out, unsigned char b)
{
    out += b < 0x80 ? std::string(1, static_cast<char>(b)) : utf8_of(cp866_unicode[b - 0x80]);
}

} // namespace

// Control bytes become visible escapes, so a name with a newline in it stays on one line. Bytes
// from 0x80 up pass unchanged, which keeps UTF-8 sequences whole.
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
            // Three octal digits, padded with zeros, so a digit that follows in the name cannot be
            // read as part of the escape: 0x1B gives \033.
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

// The branches write the lead byte and any middle ones; the last byte is added after them. U+0416
// gives 0xC0 | 0x10 = D0, then 0x80 | 0x16 = 96. The value must be a valid code point, as its
// range is not checked here.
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

std::string text_in(host::Charset charset, const std::string &cp866)
{
    if (charset == host::Charset::utf8)
        return cp866_to_utf8(cp866);
    if (charset == host::Charset::cp866)
        return cp866;
    // а..я in KOI8-R; А..Я are 0x20 above.
    static const unsigned char koi8_lower[32] = {0xC1, 0xC2, 0xD7, 0xC7, 0xC4, 0xC5, 0xD6, 0xDA, 0xC9, 0xCA, 0xCB,
                                                 0xCC, 0xCD, 0xCE, 0xCF, 0xD0, 0xD2, 0xD3, 0xD4, 0xD5, 0xC6, 0xC8,
                                                 0xC3, 0xDE, 0xDB, 0xDD, 0xDF, 0xD9, 0xD8, 0xDC, 0xC0, 0xD1};
    const bool koi8 = charset == host::Charset::koi8r;
    std::string out;
    for (char ch : cp866) {
        auto b = static_cast<unsigned char>(ch);
        std::uint32_t u = b < 0x80 ? b : cp866_unicode[b - 0x80];
        // Stays '?' for whatever the branches below do not map, such as box-drawing characters, so
        // the result has one byte for each byte of the input.
        int c = '?';
        if (u < 0x80)
            c = static_cast<int>(u);
        else if (u >= 0x410 && u < 0x430) // А..Я
            c = koi8 ? koi8_lower[u - 0x410] + 0x20 : static_cast<int>(0xC0 + (u - 0x410));
        else if (u >= 0x430 && u < 0x450) // а..я
            c = koi8 ? koi8_lower[u - 0x430] : static_cast<int>(0xE0 + (u - 0x430));
        else if (u == 0x401) // Ё
            c = koi8 ? 0xB3 : 0xA8;
        else if (u == 0x451) // ё
            c = koi8 ? 0xA3 : 0xB8;
        out += static_cast<char>(c);
    }
    return out;
}

std::string cp866_to_utf8(const std::string &text)
{
    std::string out;
    for (char c : text)
        put_utf8(out, static_cast<unsigned char>(c));
    return out;
}

// Formats twice, first to measure and then to fill. The first pass uses up ap, hence the copy. The
// result goes through write_arg, which on Windows reads it as UTF-8, so names in the arguments
// must be UTF-8 there.
int uprintf(std::FILE *f, const char *fmt, ...)
{
    in_order(f);
    std::va_list ap, again;
    va_start(ap, fmt);
    va_copy(again, ap);
    int n = std::vsnprintf(nullptr, 0, fmt, ap);
    va_end(ap);
    // A formatting error (n below 0) is treated as empty text.
    std::string s(n > 0 ? static_cast<std::size_t>(n) : 0, '\0');
    if (n > 0)
        std::vsnprintf(s.data(), s.size() + 1, fmt, again);
    va_end(again);
    return host::write_arg(f, s);
}

std::string dec(std::uint64_t n)
{
    // The largest value, 18446744073709551615, takes 20 digits and the terminator.
    char buf[24];
    std::snprintf(buf, sizeof buf, "%llu", static_cast<unsigned long long>(n));
    return buf;
}

} // namespace plat
