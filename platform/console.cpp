#include "platform.h"
#include "host.h"

#include <cstdarg>
#include <cstring>

namespace plat {
namespace {

// Unicode of the code page 866 bytes 0x80 to 0xFF.
constexpr std::uint16_t cp866[128] = {
    0x0410, 0x0411, 0x0412, 0x0413, 0x0414, 0x0415, 0x0416, 0x0417,
    0x0418, 0x0419, 0x041A, 0x041B, 0x041C, 0x041D, 0x041E, 0x041F,
    0x0420, 0x0421, 0x0422, 0x0423, 0x0424, 0x0425, 0x0426, 0x0427,
    0x0428, 0x0429, 0x042A, 0x042B, 0x042C, 0x042D, 0x042E, 0x042F,
    0x0430, 0x0431, 0x0432, 0x0433, 0x0434, 0x0435, 0x0436, 0x0437,
    0x0438, 0x0439, 0x043A, 0x043B, 0x043C, 0x043D, 0x043E, 0x043F,
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,
    0x0440, 0x0441, 0x0442, 0x0443, 0x0444, 0x0445, 0x0446, 0x0447,
    0x0448, 0x0449, 0x044A, 0x044B, 0x044C, 0x044D, 0x044E, 0x044F,
    0x0401, 0x0451, 0x0404, 0x0454, 0x0407, 0x0457, 0x040E, 0x045E,
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x2116, 0x00A4, 0x25A0, 0x00A0,
};

void put_utf8(std::string &out, unsigned char b)
{
    if (b < 0x80) {
        out += static_cast<char>(b);
        return;
    }
    unsigned u = cp866[b - 0x80];
    if (u < 0x800) {
        out += static_cast<char>(0xC0 | (u >> 6));
    } else {
        out += static_cast<char>(0xE0 | (u >> 12));
        out += static_cast<char>(0x80 | ((u >> 6) & 0x3F));
    }
    out += static_cast<char>(0x80 | (u & 0x3F));
}

} // namespace

std::string cp866_to_utf8(const std::string &text)
{
    std::string out;
    for (char c : text)
        put_utf8(out, static_cast<unsigned char>(c));
    return out;
}

int say(std::FILE *f, const char *tmpl, std::initializer_list<const char *> args)
{
    // Text and arguments are kept apart so that only the message's own
    // code page 866 bytes are re-encoded, never a file name.
    std::string text;
    const char *const *arg = args.begin();
    int bad = 0;
    for (const char *p = tmpl; *p; ++p) {
        if (p[0] == '%' && p[1] == 's') {
            if (!text.empty())
                bad |= host::write_text(f, text);
            text.clear();
            if (arg != args.end())
                bad |= host::write_arg(f, *arg++);
            ++p;
        } else {
            text += *p;
        }
    }
    if (!text.empty())
        bad |= host::write_text(f, text);
    return bad ? -1 : 0;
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

Seam *seam = nullptr;

std::string dec(std::uint64_t n)
{
    char buf[24];
    std::snprintf(buf, sizeof buf, "%llu", static_cast<unsigned long long>(n));
    return buf;
}

} // namespace plat
