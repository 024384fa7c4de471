// The C and C++ library functions the cores call, under their standard
// names, for the DOS build alone: no C library can be linked into a DOS
// program. The streams are in stdio.cpp, the start in start.cpp.
#include "dos.h"
#include "runtime.h"

#include <cerrno>
#include <cstdio>
#include <new>

namespace {
int error_number;
dosrt::Heap heap;
} // namespace

namespace dosrt {
// Called by the start before main, with what lies between the data and
// the stack.
void heap_init(void *region, std::size_t n) { heap.init(region, n); }
// Says that the program's memory ran out, and ends it.
[[noreturn]] void out_of_memory();
} // namespace dosrt

extern "C" {

int *__errno_location() { return &error_number; }

// Copies and fills by the string instructions, which an emulator runs
// as one step (ES is DS in a .COM).
void *memcpy(void *dst, const void *src, std::size_t n)
{
    void *d = dst;
    asm volatile("rep movsb" : "+D"(d), "+S"(src), "+c"(n) : : "memory");
    return dst;
}

void *memmove(void *dst, const void *src, std::size_t n)
{
    auto *d = static_cast<unsigned char *>(dst);
    const auto *s = static_cast<const unsigned char *>(src);
    if (d <= s || d >= s + n)
        return memcpy(dst, src, n);
    while (n--)
        d[n] = s[n];
    return dst;
}

void *memset(void *dst, int c, std::size_t n)
{
    void *d = dst;
    asm volatile("rep stosb" : "+D"(d), "+c"(n) : "a"(c) : "memory");
    return dst;
}

int memcmp(const void *a, const void *b, std::size_t n)
{
    const auto *p = static_cast<const unsigned char *>(a), *q = static_cast<const unsigned char *>(b);
    for (; n--; ++p, ++q)
        if (*p != *q)
            return *p < *q ? -1 : 1;
    return 0;
}

void *memchr(const void *s, int c, std::size_t n)
{
    const auto *p = static_cast<const unsigned char *>(s);
    for (; n--; ++p)
        if (*p == static_cast<unsigned char>(c))
            return const_cast<unsigned char *>(p);
    return nullptr;
}

std::size_t strlen(const char *s)
{
    std::size_t n = 0;
    while (s[n])
        ++n;
    return n;
}

// The system's words as a Linux C library has them, so that the lines
// on standard error read as the native programs' do.
char *strerror(int e)
{
    const char *text = e == ENOENT   ? "No such file or directory"
                       : e == EACCES ? "Permission denied"
                       : e == EIO    ? "Input/output error"
                       : e == ENOSPC ? "No space left on device"
                       : e == EROFS  ? "Read-only file system"
                       : e == EMFILE ? "Too many open files"
                       : e == EBUSY  ? "Device or resource busy"
                       : e == EBADF  ? "Bad file descriptor"
                       : e == ENOMEM ? "Cannot allocate memory"
                       : e == ENODEV ? "No such device"
                       : e == EINVAL ? "Invalid argument"
                                     : "Unknown error";
    return const_cast<char *>(text);
}

int vsnprintf(char *out, std::size_t n, const char *fmt, std::va_list ap) { return dosrt::format(out, n, fmt, ap); }

int snprintf(char *out, std::size_t n, const char *fmt, ...)
{
    std::va_list ap;
    va_start(ap, fmt);
    int k = dosrt::format(out, n, fmt, ap);
    va_end(ap);
    return k;
}

// One thread: a static local is set up once, by its first caller.
int __cxa_guard_acquire(std::uint64_t *guard) { return *reinterpret_cast<unsigned char *>(guard) == 0; }
void __cxa_guard_release(std::uint64_t *guard) { *reinterpret_cast<unsigned char *>(guard) = 1; }
void __cxa_guard_abort(std::uint64_t *) {}
// Nothing is destroyed at exit: DOS takes back the whole segment.
int __cxa_atexit(void (*)(void *), void *, void *) { return 0; }
void *__dso_handle = nullptr;
void __cxa_pure_virtual() { dosrt::out_of_memory(); }

} // extern "C"

void *operator new(std::size_t n)
{
    void *p = heap.take(n);
    if (!p)
        dosrt::out_of_memory();
    return p;
}
void *operator new[](std::size_t n) { return operator new(n); }
void *operator new(std::size_t n, const std::nothrow_t &) noexcept { return heap.take(n); }
void operator delete(void *p) noexcept { heap.give(p); }
void operator delete[](void *p) noexcept { heap.give(p); }
void operator delete(void *p, std::size_t) noexcept { heap.give(p); }
void operator delete[](void *p, std::size_t) noexcept { heap.give(p); }

// The library's own failures, which exceptions would report: with none
// in this build, each ends the program as memory running out does (a
// string longer than the segment is the only way to meet them).
namespace std {
const nothrow_t nothrow{};
[[noreturn]] void __throw_bad_alloc() { dosrt::out_of_memory(); }
[[noreturn]] void __throw_bad_array_new_length() { dosrt::out_of_memory(); }
[[noreturn]] void __throw_length_error(const char *) { dosrt::out_of_memory(); }
[[noreturn]] void __throw_logic_error(const char *) { dosrt::out_of_memory(); }
[[noreturn]] void __throw_out_of_range_fmt(const char *, ...) { dosrt::out_of_memory(); }
[[noreturn]] void __throw_bad_function_call() { dosrt::out_of_memory(); }
} // namespace std
