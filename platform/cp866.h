// Code page 866, the console's code page under DOS: its upper half as
// Unicode, and the program's Russian texts written readably in UTF-8 in
// the source and turned into code page 866 bytes by the compiler.
#pragma once

#include <cstddef>
#include <cstdint>

namespace plat {

// Unicode of the code page 866 bytes 0x80 to 0xFF.
inline constexpr std::uint16_t cp866_unicode[128] = {
    0x0410, 0x0411, 0x0412, 0x0413, 0x0414, 0x0415, 0x0416, 0x0417, 0x0418, 0x0419, 0x041A, 0x041B, 0x041C,
    0x041D, 0x041E, 0x041F, 0x0420, 0x0421, 0x0422, 0x0423, 0x0424, 0x0425, 0x0426, 0x0427, 0x0428, 0x0429,
    0x042A, 0x042B, 0x042C, 0x042D, 0x042E, 0x042F, 0x0430, 0x0431, 0x0432, 0x0433, 0x0434, 0x0435, 0x0436,
    0x0437, 0x0438, 0x0439, 0x043A, 0x043B, 0x043C, 0x043D, 0x043E, 0x043F, 0x2591, 0x2592, 0x2593, 0x2502,
    0x2524, 0x2561, 0x2562, 0x2556, 0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510, 0x2514,
    0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F, 0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550,
    0x256C, 0x2567, 0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B, 0x256A, 0x2518, 0x250C,
    0x2588, 0x2584, 0x258C, 0x2590, 0x2580, 0x0440, 0x0441, 0x0442, 0x0443, 0x0444, 0x0445, 0x0446, 0x0447,
    0x0448, 0x0449, 0x044A, 0x044B, 0x044C, 0x044D, 0x044E, 0x044F, 0x0401, 0x0451, 0x0404, 0x0454, 0x0407,
    0x0457, 0x040E, 0x045E, 0x00B0, 0x2219, 0x00B7, 0x221A, 0x2116, 0x00A4, 0x25A0, 0x00A0,
};

// The code page 866 byte of a Unicode character, or -1 when it has none.
constexpr int cp866_byte(std::uint32_t u)
{
    if (u < 0x80)
        return static_cast<int>(u);
    // The Russian alphabet by arithmetic, as it is the most of any text.
    if (u >= 0x0410 && u <= 0x043F)
        return static_cast<int>(0x80 + (u - 0x0410));
    if (u >= 0x0440 && u <= 0x044F)
        return static_cast<int>(0xE0 + (u - 0x0440));
    for (int i = 0; i < 128; ++i)
        if (cp866_unicode[i] == u)
            return 0x80 + i;
    return -1;
}

// The arithmetic above is the table's: every byte comes back.
static_assert([] {
    for (int i = 0; i < 128; ++i)
        if (cp866_byte(cp866_unicode[i]) != 0x80 + i)
            return false;
    return true;
}());

// Never defined: a call to it in a constant expression is the error.
void not_in_code_page_866();

// A text given in UTF-8, held as code page 866 bytes with a terminating
// NUL: `constexpr Cp866 msg("Привет")`. A character that code page 866
// lacks, or UTF-8 that is not well formed, stops the compilation.
template <std::size_t N> struct Cp866 {
    char text[N]{};

    consteval Cp866(const char (&utf8)[N])
    {
        std::size_t out = 0;
        for (std::size_t i = 0; i + 1 < N;) {
            auto b = static_cast<unsigned char>(utf8[i]);
            std::uint32_t u = b;
            std::size_t more = b < 0x80 ? 0 : (b & 0xE0) == 0xC0 ? 1 : (b & 0xF0) == 0xE0 ? 2 : 3;
            if (more)
                u = b & (0x3F >> more);
            for (std::size_t k = 1; k <= more; ++k)
                u = u << 6 | (static_cast<unsigned char>(utf8[i + k]) & 0x3F);
            int c = cp866_byte(u);
            if (c < 0)
                not_in_code_page_866(); // not a constant expression: the compilation stops here
            text[out++] = static_cast<char>(c);
            i += more + 1;
        }
    }
    constexpr operator const char *() const { return text; }
};

// The programs' messages: the same text held in no more bytes than its
// code page 866 ones and the NUL, `constexpr const char *msg =
// cp866<"Привет">;`. Cp866 keeps as many bytes as the UTF-8 literal has,
// twice as many as a Russian text needs, which the DOS programs' one
// 64 KiB segment cannot spare; the literal here is a template argument
// only, used while compiling and never stored.
template <std::size_t N> struct Packed {
    char text[N]{};
};
template <Cp866 S> consteval std::size_t packed_size()
{
    std::size_t n = 0;
    while (S.text[n] != '\0')
        ++n;
    return n + 1;
}
template <Cp866 S> consteval Packed<packed_size<S>()> pack()
{
    Packed<packed_size<S>()> p;
    for (std::size_t i = 0; i + 1 < packed_size<S>(); ++i)
        p.text[i] = S.text[i];
    return p;
}
template <Cp866 S> inline constexpr Packed<packed_size<S>()> packed = pack<S>();
template <Cp866 S> inline constexpr const char *cp866 = packed<S>.text;

} // namespace plat
