// The conversion written straight from the rules over an array, as a
// model for the conversion loop: the fuzz target and the differential
// test hold the loop to it.
#pragma once

#include <algorithm>
#include <string>

namespace kit {

inline std::string model(const std::string &in)
{
    static const unsigned char letters[128] = {
        0x46, 0x81, 0x44, 0x55, 0x4C, 0x54, 0x83, 0x50, 0x42, 0x51, 0x52, 0x4B, 0x56, 0x59, 0x4A, 0x47,
        0x48, 0x43, 0x4E, 0x45, 0x41, 0x85, 0x57, 0x58, 0x49, 0x4F, 0x87, 0x53, 0x4D, 0x89, 0x8B, 0x5A,
        0x66, 0x80, 0x64, 0x75, 0x6C, 0x74, 0x82, 0x70, 0x62, 0x71, 0x72, 0x6B, 0x76, 0x79, 0x6A, 0x67,
    };
    static const unsigned char small_re[16] = {0x68, 0x63, 0x6E, 0x65, 0x61, 0x84, 0x77, 0x78,
                                               0x69, 0x6F, 0x86, 0x73, 0x6D, 0x88, 0x8A, 0x7A};
    std::string out;
    std::size_t n = in.size(), p = 0;
    auto at = [&](std::size_t i) { return static_cast<unsigned char>(in[i]); };
    while (p < n) {
        unsigned c = at(p++);
        unsigned o = c;
        if (c >= 0x80 && c < 0xB0)
            o = letters[c - 0x80];
        else if (c >= 0xE0 && c < 0xF0)
            o = small_re[c - 0xE0];
        else if (c >= 0x80)
            o = c == 0xF0 ? 0x54 : c == 0xF1 ? 0x74 : c == 0xFF ? 0x20 : 0x3F;
        else if (c == 0x0D) {
            bool dropped = p < n;
            p += dropped;
            bool ahead = p < n;
            if (ahead && at(p) == 0x0C) {
                o = 0x00;
                p = std::min(n, p + 3);
            } else {
                o = 0x20;
                p += ahead;
                if (ahead || dropped)
                    --p; // hand the last byte read out again
            }
        } else if (c == 0x5B) {
            o = 0x0A;
            p = std::min(n, p + 2);
        } else if (c == 0x5D)
            o = 0x09;
        else if (c == 0x5F)
            o = 0x02;
        out += static_cast<char>(o);
    }
    return out;
}

} // namespace kit
