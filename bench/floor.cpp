// The floor of the one-byte-at-a-time stdio design that txtconv runs in:
// each byte read with getc_unlocked, looked up in one table (or not, for
// a plain copy) and written with putc_unlocked. No rules, no warnings.
//   floor map|copy IN OUT
#include <cstdio>
#include <cstring>

int main(int argc, char **argv)
{
    if (argc != 4)
        return 2;
    bool map = std::strcmp(argv[1], "map") == 0;
    std::FILE *in = std::fopen(argv[2], "rb"), *out = std::fopen(argv[3], "wb");
    if (!in || !out)
        return 1;
    unsigned char table[256];
    for (int c = 0; c < 256; ++c)
        table[c] = static_cast<unsigned char>(c < 0x80 ? c : 0x20 + (c * 7) % 0x5F);
    for (int c; (c = getc_unlocked(in)) != EOF;)
        if (putc_unlocked(map ? table[c] : c, out) == EOF)
            return 1;
    return std::fclose(out) == 0 && std::fclose(in) == 0 ? 0 : 1;
}
