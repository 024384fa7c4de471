// What DOS gives the programs, through INT 21h: the calls the DOS
// build's runtime and platform layer make, and their errors as errno.
// The program is one .COM segment (code, data and stack, 64 KiB): every
// pointer is an offset in DS, which is also CS, ES and SS.
#pragma once

#include <cstddef>
#include <cstdint>

// Set by the critical-error handler (start.cpp) to what the last disk
// failure was (0: the disk is write-protected), for a call that DOS
// then answers with "failed in INT 24h".
extern "C" volatile std::uint16_t dos_critical_error;

namespace dos {

// The registers of one call, in and out; carry is DOS's failure flag,
// with ax the error code.
struct Regs {
    std::uint32_t ax = 0, bx = 0, cx = 0, dx = 0, si = 0, di = 0;
    bool carry = false;
};

// INT 21h with r; true unless DOS set the carry flag.
inline bool call(Regs &r)
{
#if defined(KIT_DOS)
    unsigned char cf;
    asm volatile("int $0x21\n\tsetc %0"
                 : "=qm"(cf), "+a"(r.ax), "+b"(r.bx), "+c"(r.cx), "+d"(r.dx), "+S"(r.si), "+D"(r.di)
                 :
                 : "memory", "cc");
    r.carry = cf != 0;
#else
    r.carry = true; // the native tests of the runtime's pure parts never call DOS
    r.ax = 1;
#endif
    return !r.carry;
}

// A pointer as DOS takes it: its offset in the one segment.
inline std::uint32_t offset(const void *p) { return static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(p)); }

// The errno value of DOS error code e (INT 21h's AX on carry); a write
// that came short with no error is a full disk.
int errno_of(unsigned e);

// The handle calls, each 0 or -1 with errno set.
int open(const char *name, unsigned mode, int &handle); // 0: read, 2: read and write
int close(int handle);
long read(int handle, void *buf, unsigned n);             // the bytes read, or -1
long write(int handle, const void *buf, unsigned n);      // the bytes written, or -1
long read_far(int handle, std::uint16_t seg, unsigned n); // into seg:0, outside the program's segment
int seek(int handle, std::uint32_t pos);
int commit(int handle); // the file's buffers to the disk (DOS 3.3)
bool is_device(int handle);
// The memory a program needs from its segment on, in paragraphs: the
// segment, the CRC-32's tables and the sums' space above it (crc.cpp).
// The start refuses to run with less (start.cpp).
constexpr unsigned above_paragraphs = 0x1A00;
// zlib's crc32(crc, p, n), by tables above the program's segment
// (crc.cpp); and the same over n bytes from seg:at.
std::uint32_t crc32(std::uint32_t crc, const unsigned char *p, std::size_t n);
std::uint32_t crc32_far(std::uint32_t crc, std::uint16_t seg, std::uint16_t at, std::size_t n);
// The segment of sum_space_size bytes above the tables, for the sums to
// read into.
constexpr unsigned sum_space_size = 0x8000;
std::uint16_t sum_space();
// Whether the current drive is a CD-ROM, by MSCDEX (INT 2Fh, 150Bh), which
// DOSBox gives its "mount -t cdrom" drives too: a drive that opens a file
// for writing but fails each write.
bool on_cdrom();
// The attributes of a name (read-only 0x01, directory 0x10), or -1 with
// errno set when nothing is there.
int attributes(const char *name);

} // namespace dos
