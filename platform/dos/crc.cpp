// zlib's CRC-32 for the DOS programs, eight bytes a step (slicing by 8),
// with its eight tables (8 KiB) in the memory just above the program's
// segment, which a .COM owns and the segment itself has no room for;
// above them, 32 KiB for the sums to read into, a DOS call at a time:
// at DOSBox's own speed a call costs what summing a KiB does, and the
// sums are nearly all of a checked run's time. The start makes sure DOS
// gave the program that memory (above_paragraphs).
#include "dos.h"

namespace dos {

namespace {

constexpr std::uint32_t polynomial = 0xEDB88320u; // zlib's, bit-reflected
constexpr std::uint16_t table_paragraphs = 8 * 1024 / 16;
static_assert(0x1000 + table_paragraphs + sum_space_size / 16 == above_paragraphs);

std::uint16_t tables = 0; // their segment; 0: not made yet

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

unsigned char far_byte(std::uint16_t seg, std::uint16_t off)
{
    unsigned char v;
    asm volatile("movw %w1, %%gs\n\tmovb %%gs:(%%bx), %0" : "=q"(v) : "r"(seg), "b"(off) : "memory");
    return v;
}

// Table k (0 to 7), entry i: the CRC of byte i followed by k zero bytes.
std::uint16_t entry(unsigned k, unsigned i) { return static_cast<std::uint16_t>(k * 1024 + i * 4); }

// The tables' segment, made the first time, 64 KiB past the program's.
std::uint16_t made_tables()
{
    if (tables != 0)
        return tables;
    std::uint16_t cs;
    asm volatile("movw %%cs, %0" : "=r"(cs));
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
    return tables = seg;
}

} // namespace

std::uint16_t sum_space() { return static_cast<std::uint16_t>(made_tables() + table_paragraphs); }

std::uint32_t crc32(std::uint32_t crc, const unsigned char *p, std::size_t n)
{
    std::uint16_t ds;
    asm volatile("movw %%ds, %0" : "=r"(ds));
    return crc32_far(crc, ds, static_cast<std::uint16_t>(offset(p)), n);
}

std::uint32_t crc32_far(std::uint32_t crc, std::uint16_t seg, std::uint16_t at, std::size_t n)
{
    const std::uint16_t tab = made_tables();
    std::uint32_t c = ~crc;
    while (n >= 8) {
        // At most 8,191 steps at once: the count is CX.
        std::uint32_t steps = n / 8 < 8191 ? n / 8 : 8191;
        n -= steps * 8;
        // The compiler leaves FS and GS alone: the tables, and the bytes.
        asm volatile("movw %w0, %%fs\n\tmovw %w1, %%gs" : : "r"(tab), "r"(seg));
        asm volatile("xorl %%ebx, %%ebx\n"
                     "1:\n\t"
                     "xorl %%gs:(%%si), %%eax\n\t"
                     "movl %%gs:4(%%si), %%edx\n\t"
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
                     "loop 1b" // one instruction for DOSBox's count, not two (CX: 16-bit addresses)
                     : "+a"(c), "+S"(at), "+c"(steps)
                     :
                     : "bx", "dx", "di", "memory", "cc");
    }
    for (; n > 0; --n, ++at)
        c = (c >> 8) ^ far_read(tab, entry(0, (c ^ far_byte(seg, at)) & 0xFF));
    return ~c;
}

} // namespace dos
