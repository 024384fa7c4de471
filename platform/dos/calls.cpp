// The INT 21h calls of the DOS build, and DOS's errors as errno.
#include "dos.h"

#include <cerrno>

namespace dos {

namespace {

int fail(const Regs &r)
{
    errno = errno_of(r.ax & 0xFFFF);
    return -1;
}

} // namespace

int errno_of(unsigned e)
{
    switch (e) {
    case 2:  // file not found
    case 3:  // path not found
    case 15: // no such drive
    case 18: // no more files
        return ENOENT;
    case 4:
        return EMFILE;
    case 5:  // access denied: the read-only attribute, a folder, a host file not writable
    case 12: // open mode not allowed
        return EACCES;
    case 6:
        return EBADF;
    case 8:
        return ENOMEM;
    case 19: // write-protected disk
        return EROFS;
    case 32: // sharing violation
    case 33: // lock violation
        return EBUSY;
    case 39:
        return ENOSPC;
    case 83: // failed in the critical-error handler: what it saw
        return (dos_critical_error & 0xFF) == 0 ? EROFS : EIO;
    default: // not ready, write and read faults, general failure, and the rest
        return EIO;
    }
}

int open(const char *name, unsigned mode, int &handle)
{
    Regs r;
    r.ax = 0x3D00 | mode;
    r.dx = offset(name);
    if (!call(r))
        return fail(r);
    handle = static_cast<int>(r.ax & 0xFFFF);
    return 0;
}

int close(int handle)
{
    Regs r;
    r.ax = 0x3E00;
    r.bx = static_cast<std::uint32_t>(handle);
    return call(r) ? 0 : fail(r);
}

namespace {

// Reads (3Fh) or writes (40h) n bytes at buf by handle: the count done.
long transfer(std::uint32_t function, int handle, const void *buf, unsigned n)
{
    Regs r;
    r.ax = function;
    r.bx = static_cast<std::uint32_t>(handle);
    r.cx = n;
    r.dx = offset(buf);
    if (!call(r))
        return fail(r);
    return static_cast<long>(r.ax & 0xFFFF);
}

} // namespace

long read(int handle, void *buf, unsigned n) { return transfer(0x3F00, handle, buf, n); }
long write(int handle, const void *buf, unsigned n) { return transfer(0x4000, handle, buf, n); }

long read_far(int handle, std::uint16_t seg, unsigned n)
{
#if defined(KIT_DOS)
    // DS is the buffer's for the call only: the critical-error handler
    // takes its variable through CS.
    std::uint32_t ax = 0x3F00, bx = static_cast<std::uint32_t>(handle), cx = n, dx = 0;
    unsigned char cf;
    asm volatile("pushw %%ds\n\tmovw %w[seg], %%ds\n\tint $0x21\n\tpopw %%ds\n\tsetc %0"
                 : "=qm"(cf), "+a"(ax), "+b"(bx), "+c"(cx), "+d"(dx)
                 : [seg] "r"(seg)
                 : "memory", "cc");
    if (cf) {
        errno = errno_of(ax & 0xFFFF);
        return -1;
    }
    return static_cast<long>(ax & 0xFFFF);
#else
    (void)handle, (void)seg, (void)n;
    errno = EIO;
    return -1;
#endif
}

int seek(int handle, std::uint32_t pos)
{
    Regs r;
    r.ax = 0x4200;
    r.bx = static_cast<std::uint32_t>(handle);
    r.cx = pos >> 16;
    r.dx = pos & 0xFFFF;
    return call(r) ? 0 : fail(r);
}

int commit(int handle)
{
    Regs r;
    r.ax = 0x6800;
    r.bx = static_cast<std::uint32_t>(handle);
    return call(r) ? 0 : fail(r);
}

bool is_device(int handle)
{
    Regs r;
    r.ax = 0x4400;
    r.bx = static_cast<std::uint32_t>(handle);
    return call(r) && (r.dx & 0x80) != 0;
}

bool on_cdrom()
{
    Regs r;
    r.ax = 0x1900; // the current drive, 0 for A:
    if (!call(r))
        return false;
#if defined(KIT_DOS)
    std::uint32_t ax = 0x150B, bx = 0, cx = r.ax & 0xFF;
    asm volatile("int $0x2f" : "+a"(ax), "+b"(bx), "+c"(cx) : : "memory", "cc");
    return (bx & 0xFFFF) == 0xADAD && (ax & 0xFFFF) != 0;
#else
    return false;
#endif
}

int attributes(const char *name)
{
    Regs r;
    r.ax = 0x4300;
    r.dx = offset(name);
    if (!call(r))
        return fail(r);
    return static_cast<int>(r.cx & 0xFFFF);
}

} // namespace dos
