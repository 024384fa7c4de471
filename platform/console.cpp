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

bool wants_pause(unsigned console_processes, bool stdin_console, bool stdout_console, bool wine)
{
    // A console that Windows made for this process alone closes with it:
    // a double-click in Explorer. Anywhere else the window (or the file)
    // outlives the program, and waiting would only stall a script.
    return console_processes == 1 && stdin_console && stdout_console && !wine;
}

Seam *seam = nullptr;

std::string dec(std::uint64_t n)
{
    char buf[24];
    std::snprintf(buf, sizeof buf, "%llu", static_cast<unsigned long long>(n));
    return buf;
}

} // namespace plat
