// zlib's CRC-32 for the DOS programs, eight bytes a step (slicing by 8),
// with its eight tables (8 KiB) in the memory just above the program's
// segment, which a .COM owns and the segment itself has no room for:
// the sums are nearly all of a checked run's time at DOSBox's own
// speed. Where DOS left less memory than that, a bit at a time (slow,
// and a few bytes of code).
#include "dos.h"

namespace dos {

namespace {

constexpr std::uint32_t polynomial = 0xEDB88320u; // zlib's, bit-reflected
constexpr std::uint16_t table_paragraphs = 8 * 1024 / 16;

std::uint16_t tables = 0; // their segment; 0: not looked for yet
bool no_tables = false;   // too little memory for them

void far_write(std::uint16_t seg, std::uint16_t off, std::uint32_t v)
{
    asm volatile("movw %w0, %%fs\n\tmovl %1, %%fs:(%%bx)" : : "r"(seg), "r"(v), "b"(off) : "memory");
}

std::uint32_t far_read(std::uint16_t seg, std::uint16_t off)
{
    std::uint32_t v;
    asm volatile("movw %w1, %%fs\n\tmovl %%fs:(%%bx), %0" : "=r"(v) : "r"(seg), "b"(off) : "memory");
    return v;
}

// Table k (0 to 7), entry i: the CRC of byte i followed by k zero bytes.
std::uint16_t entry(unsigned k, unsigned i) { return static_cast<std::uint16_t>(k * 1024 + i * 4); }

// Makes the tables in the 8 KiB past the segment, if the memory DOS gave
// the program (up to the PSP's word at 2) reaches that far.
bool have_tables()
{
    if (tables != 0 || no_tables)
        return !no_tables;
    std::uint16_t cs, top;
    asm volatile("movw %%cs, %0\n\tmovw 2, %1" : "=r"(cs), "=r"(top));
    if (top - cs < 0x1000u + table_paragraphs) {
        no_tables = true;
        return false;
    }
    const auto seg = static_cast<std::uint16_t>(cs + 0x1000);
    for (unsigned i = 0; i < 256; ++i) {
        std::uint32_t c = i;
        for (int b = 0; b < 8; ++b)
            c = c & 1 ? polynomial ^ (c >> 1) : c >> 1;
        far_write(seg, entry(0, i), c);
    }
    for (unsigned k = 1; k < 8; ++k)
        for (unsigned i = 0; i < 256; ++i) {
            const std::uint32_t before = far_read(seg, entry(k - 1, i));
            far_write(seg, entry(k, i), (before >> 8) ^ far_read(seg, entry(0, before & 0xFF)));
        }
    tables = seg;
    return true;
}

} // namespace

std::uint32_t crc32_by_bit(std::uint32_t crc, const unsigned char *p, std::size_t n)
{
    std::uint32_t c = ~crc;
    for (; n > 0; --n) {
        c ^= *p++;
        for (int b = 0; b < 8; ++b)
            c = c & 1 ? polynomial ^ (c >> 1) : c >> 1;
    }
    return ~c;
}

std::uint32_t crc32(std::uint32_t crc, const unsigned char *p, std::size_t n)
{
    if (!have_tables())
        return crc32_by_bit(crc, p, n);
    std::uint32_t c = ~crc;
    while (n >= 8) {
        // At most 8,191 steps at once: the count is CX.
        std::uint32_t steps = n / 8 < 8191 ? n / 8 : 8191;
        n -= steps * 8;
        asm volatile("movw %w[seg], %%fs\n\t"
                     "xorl %%ebx, %%ebx\n"
                     "1:\n\t"
                     "xorl (%%si), %%eax\n\t"
                     "movl 4(%%si), %%edx\n\t"
                     "addw $8, %%si\n\t"
                     "movb %%al, %%bl\n\tmovl %%fs:7168(,%%ebx,4), %%edi\n\t"
                     "movb %%ah, %%bl\n\txorl %%fs:6144(,%%ebx,4), %%edi\n\t"
                     "shrl $16, %%eax\n\t"
                     "movb %%al, %%bl\n\txorl %%fs:5120(,%%ebx,4), %%edi\n\t"
                     "movb %%ah, %%bl\n\txorl %%fs:4096(,%%ebx,4), %%edi\n\t"
                     "movb %%dl, %%bl\n\txorl %%fs:3072(,%%ebx,4), %%edi\n\t"
                     "movb %%dh, %%bl\n\txorl %%fs:2048(,%%ebx,4), %%edi\n\t"
                     "shrl $16, %%edx\n\t"
                     "movb %%dl, %%bl\n\txorl %%fs:1024(,%%ebx,4), %%edi\n\t"
                     "movb %%dh, %%bl\n\txorl %%fs:(,%%ebx,4), %%edi\n\t"
                     "movl %%edi, %%eax\n\t"
                     "decw %%cx\n\t"
                     "jnz 1b"
                     : "+a"(c), "+S"(p), "+c"(steps)
                     : [seg] "r"(tables)
                     : "bx", "dx", "di", "memory", "cc");
    }
    for (; n > 0; --n)
        c = (c >> 8) ^ far_read(tables, entry(0, (c ^ *p++) & 0xFF));
    return ~c;
}

} // namespace dos
