/*
 * Walks a format string once and turns each conversion into text, kept in a small local buffer or,
 * for %s, left in the caller's string. Sign, padding and text then go out one character at a time
 * through a sink that counts them all but stores only those that fit. Decimal digits come from a
 * separate routine, which the %d and %u conversions call with the magnitude alone.
 */
#include "runtime.h"

namespace dosrt {

int decimal(std::uint64_t v, char *buf)
{
    // Long division by 10 in 16-bit pieces, each step a 32-bit division.
    char rev[21];
    int k = 0;
    std::uint16_t part[4] = {static_cast<std::uint16_t>(v >> 48), static_cast<std::uint16_t>(v >> 32),
                             static_cast<std::uint16_t>(v >> 16), static_cast<std::uint16_t>(v)};
    do {
        std::uint32_t r = 0;
        bool zero = true;
        for (std::uint16_t &p : part) {
            // The remainder r is at most 9, so cur is at most 9 * 65536 + 65535 = 655359, and its
            // quotient, 65535, still fits the 16-bit part.
            std::uint32_t cur = r << 16 | p;
            p = static_cast<std::uint16_t>(cur / 10);
            r = cur % 10;
            zero = zero && p == 0;
        }
        // The lowest digit comes first, hence the reversal below; storing before the test for zero
        // makes v = 0 give "0".
        rev[k++] = static_cast<char>('0' + r);
        if (zero)
            break;
    } while (true);
    for (int i = 0; i < k; ++i)
        buf[i] = rev[k - 1 - i];
    buf[k] = '\0';
    return k;
}

namespace {

struct Out {
    char *out;
    std::size_t n, len = 0;
    void put(char c)
    {
        // Not len < n - 1, which would wrap when n is 0; the last place is kept for the NUL.
        if (len + 1 < n)
            out[len] = c;
        ++len;
    }
};

} // namespace

int format(char *out, std::size_t n, const char *fmt, std::va_list ap)
{
    Out o{out, n};
    for (const char *p = fmt; *p; ++p) {
        if (*p != '%') {
            o.put(*p);
            continue;
        }
        ++p;
        bool zero = *p == '0';
        if (zero)
            ++p;
        int width = 0;
        for (; *p >= '0' && *p <= '9'; ++p)
            width = width * 10 + (*p - '0');
        int longs = 0;
        for (; *p == 'l' || *p == 'z'; ++p)
            ++longs; // size_t is as long as long on both hosts
        char digits[24];
        const char *text = digits;
        int len = 0;
        bool minus = false;
        switch (*p) {
        case 's':
            text = va_arg(ap, const char *);
            if (!text)
                text = "(null)";
            while (text[len])
                ++len;
            break;
        case 'c':
            digits[0] = static_cast<char>(va_arg(ap, int));
            len = 1;
            break;
        case 'd':
        case 'u':
        case 'x':
        case 'X': {
            std::uint64_t v;
            if (*p == 'd') {
                std::int64_t s = longs >= 2 ? va_arg(ap, long long) : longs ? va_arg(ap, long) : va_arg(ap, int);
                minus = s < 0;
                // Negated as unsigned, since the most negative 64-bit value has no positive
                // int64_t.
                v = minus ? 0 - static_cast<std::uint64_t>(s) : static_cast<std::uint64_t>(s);
            } else {
                v = longs >= 2 ? va_arg(ap, unsigned long long)
                    : longs    ? va_arg(ap, unsigned long)
                               : va_arg(ap, unsigned);
            }
            if (*p == 'x' || *p == 'X') {
                const char *hex = *p == 'x' ? "0123456789abcdef" : "0123456789ABCDEF";
                char rev[16];
                int k = 0;
                do {
                    rev[k++] = hex[v & 15];
                    v >>= 4;
                } while (v);
                for (int i = 0; i < k; ++i)
                    digits[i] = rev[k - 1 - i];
                len = k;
            } else {
                len = decimal(v, digits);
            }
            break;
        }
        case '%':
            digits[0] = '%';
            len = 1;
            break;
        default: // not one the cores use: shown as written
            o.put('%');
            // The format ended after the %: stepping back lets the loop's ++p land on the NUL, not
            // past it.
            if (!*p)
                --p;
            else
                o.put(*p);
            continue;
        }
        // The sign takes part of the width: -42 under %05d has 5 - 2 - 1 = 2 zeros after the sign,
        // "-0042"; under %5d two blanks precede it.
        int pad = width - len - (minus ? 1 : 0);
        if (minus && zero)
            o.put('-');
        for (; pad > 0; --pad)
            o.put(zero ? '0' : ' ');
        if (minus && !zero)
            o.put('-');
        for (int i = 0; i < len; ++i)
            o.put(text[i]);
    }
    // With n = 8, a text of 10 characters is cut by a NUL at out[7].
    if (n > 0)
        out[o.len < n ? o.len : n - 1] = '\0';
    return static_cast<int>(o.len);
}

} // namespace dosrt
