#include "streams.h"

#include "dos.h"

#include <cerrno>
#include <cstring>

// The C library's headers would inline getc over their own FILE, which
// is not this one.
#if defined(__USE_EXTERN_INLINES)
#error "the DOS build's streams need -Os or -Oz, where the C headers inline no stdio"
#endif

namespace dosrt {

namespace {

// A stream is either reading (buf[pos, len) not yet taken, the handle
// at at, just past them) or writing (buf[0, len) not yet written, to go
// at at), or neither, with nothing buffered.
struct Stream {
    int handle = -1;
    bool used = false, error = false, eof = false;
    enum Mode : unsigned char { idle, reading, writing } mode = idle;
    bool direct = false; // written at once (standard error)
    unsigned pos = 0, len = 0;
    std::uint32_t at = 0; // where the handle is
    unsigned char *buf = nullptr;
    unsigned size = 0; // of buf
};

// The standard three, and the most files the patch run holds open at
// once: two patch files, two executables and a file being summed. Each
// file and standard output has 256 bytes; standard input, read seldom,
// and standard error, written at once, a byte: the segment is full.
Stream standard[3];
Stream files[5];
unsigned char file_bytes[5][256], out_bytes[256], in_byte[1], err_byte[1];

Stream *of(std::FILE *f) { return reinterpret_cast<Stream *>(f); }

// Writes what s has buffered; false when its file refused a byte.
bool drain(Stream &s)
{
    if (s.mode == Stream::writing && s.len > 0) {
        long k = dos::write(s.handle, s.buf, s.len);
        if (k != static_cast<long>(s.len)) {
            if (k >= 0)
                errno = ENOSPC;
            s.error = true;
            s.len = 0;
            return false;
        }
        s.at += s.len;
    }
    s.len = s.pos = 0; // a reader's buffer is let go: the caller moves the handle next
    s.mode = Stream::idle;
    return true;
}

// Lets a reading stream's buffer go, the handle moved back to where the
// reader is.
bool unread(Stream &s)
{
    if (s.mode != Stream::reading)
        return true;
    std::uint32_t logical = s.at - (s.len - s.pos);
    s.mode = Stream::idle;
    s.len = s.pos = 0;
    if (dos::seek(s.handle, logical) != 0) {
        s.error = true;
        return false;
    }
    s.at = logical;
    return true;
}

// What a read of k bytes by s's handle found: a failure, the end, or k
// bytes more. Returns k.
long took(Stream &s, long k)
{
    if (k < 0)
        s.error = true;
    else if (k == 0)
        s.eof = true;
    else
        s.at += static_cast<std::uint32_t>(k);
    return k;
}

// Fills s's buffer; false at the end or on a failure.
bool fill(Stream &s)
{
    if (s.mode == Stream::writing && !drain(s))
        return false;
    s.mode = Stream::reading;
    long k = took(s, dos::read(s.handle, s.buf, s.size));
    s.pos = 0;
    s.len = k > 0 ? static_cast<unsigned>(k) : 0;
    return k > 0;
}

} // namespace

std::FILE *stream_on(int handle)
{
    for (unsigned i = 0; i < 5; ++i) {
        if (Stream &s = files[i]; !s.used) {
            s = Stream{};
            s.used = true;
            s.handle = handle;
            s.buf = file_bytes[i];
            s.size = sizeof file_bytes[i];
            return reinterpret_cast<std::FILE *>(&s);
        }
    }
    errno = EMFILE;
    return nullptr;
}

int handle_of(std::FILE *f) { return of(f)->handle; }

int seek(std::FILE *f, std::uint32_t pos)
{
    Stream &s = *of(f);
    s.eof = false;
    if (s.mode == Stream::reading && pos <= s.at && s.at - pos <= s.len) {
        s.pos = s.len - (s.at - pos);
        return 0;
    }
    if (!drain(s))
        return -1;
    if (dos::seek(s.handle, pos) != 0)
        return -1;
    s.at = pos;
    return 0;
}

long read_at(std::FILE *f, std::uint32_t pos, unsigned char *buf, unsigned n)
{
    Stream &s = *of(f);
    if (!drain(s) || dos::seek(s.handle, pos) != 0)
        return -1;
    s.at = pos;
    unsigned got = 0;
    while (got < n) {
        long k = dos::read(s.handle, buf + got, n - got);
        if (k < 0)
            return -1;
        if (k == 0)
            break;
        got += static_cast<unsigned>(k);
        s.at += static_cast<std::uint32_t>(k);
    }
    return static_cast<long>(got);
}

long read_far(std::FILE *f, std::uint16_t seg, unsigned n)
{
    Stream &s = *of(f);
    if (!(s.mode == Stream::reading ? unread(s) : drain(s)))
        return -1;
    return took(s, dos::read_far(s.handle, seg, n));
}

} // namespace dosrt

using dosrt::Stream;

extern "C" {

std::FILE *stdin = reinterpret_cast<std::FILE *>(&dosrt::standard[0]);
std::FILE *stdout = reinterpret_cast<std::FILE *>(&dosrt::standard[1]);
std::FILE *stderr = reinterpret_cast<std::FILE *>(&dosrt::standard[2]);

int getc_unlocked(std::FILE *f)
{
    Stream &s = *dosrt::of(f);
    if (s.mode == Stream::reading && s.pos < s.len)
        return s.buf[s.pos++];
    return dosrt::fill(s) ? s.buf[s.pos++] : EOF;
}

int getc(std::FILE *f) { return getc_unlocked(f); }

std::size_t fread(void *dst, std::size_t size, std::size_t count, std::FILE *f)
{
    Stream &s = *dosrt::of(f);
    std::size_t want = size * count, got = 0;
    auto *d = static_cast<unsigned char *>(dst);
    while (got < want) {
        if (s.mode == Stream::reading && s.pos < s.len) {
            unsigned k = s.len - s.pos;
            if (k > want - got)
                k = static_cast<unsigned>(want - got);
            std::memcpy(d + got, s.buf + s.pos, k);
            s.pos += k;
            got += k;
        } else if (want - got >= s.size) { // past the buffer, straight in
            if (s.mode == Stream::writing && !dosrt::drain(s))
                break;
            s.mode = Stream::reading;
            s.pos = s.len = 0;
            unsigned n = want - got > 0x8000 ? 0x8000 : static_cast<unsigned>(want - got);
            long k = dos::read(s.handle, d + got, n);
            if (k <= 0) {
                (k < 0 ? s.error : s.eof) = true;
                break;
            }
            got += static_cast<std::size_t>(k);
            s.at += static_cast<std::uint32_t>(k);
        } else if (!dosrt::fill(s)) {
            break;
        }
    }
    return size ? got / size : 0;
}

std::size_t fwrite(const void *src, std::size_t size, std::size_t count, std::FILE *f)
{
    Stream &s = *dosrt::of(f);
    std::size_t want = size * count, put = 0;
    const auto *p = static_cast<const unsigned char *>(src);
    if (s.error || !dosrt::unread(s))
        return 0;
    s.mode = Stream::writing;
    while (put < want) {
        if (s.len == 0 && (want - put >= s.size || s.direct)) { // straight out
            unsigned n = want - put > 0x8000 ? 0x8000 : static_cast<unsigned>(want - put);
            long k = dos::write(s.handle, p + put, n);
            if (k != static_cast<long>(n)) {
                if (k >= 0)
                    errno = ENOSPC;
                s.error = true;
                break;
            }
            put += n;
            s.at += n;
            continue;
        }
        unsigned k = s.size - s.len;
        if (k > want - put)
            k = static_cast<unsigned>(want - put);
        std::memcpy(s.buf + s.len, p + put, k);
        s.len += k;
        put += k;
        if (s.len == s.size && !dosrt::drain(s))
            break;
        s.mode = Stream::writing;
    }
    return size ? put / size : 0;
}

int fflush(std::FILE *f)
{
    if (!f) {
        int bad = fflush(stdout);
        return fflush(stderr) | bad;
    }
    Stream &s = *dosrt::of(f);
    bool ok = s.mode == Stream::reading ? dosrt::unread(s) : dosrt::drain(s);
    return ok ? 0 : EOF;
}

int ferror(std::FILE *f) { return dosrt::of(f)->error; }
int feof(std::FILE *f) { return dosrt::of(f)->eof; }
void clearerr(std::FILE *f)
{
    dosrt::of(f)->error = false;
    dosrt::of(f)->eof = false;
}

int fclose(std::FILE *f)
{
    Stream &s = *dosrt::of(f);
    bool ok = s.mode != Stream::writing || dosrt::drain(s);
    ok = dos::close(s.handle) == 0 && ok;
    s = Stream{};
    return ok ? 0 : EOF;
}

} // extern "C"

namespace dosrt {
// The standard streams on handles 0, 1 and 2; standard error unbuffered.
void streams_init()
{
    unsigned char *const bytes[3] = {in_byte, out_bytes, err_byte};
    const unsigned sizes[3] = {sizeof in_byte, sizeof out_bytes, sizeof err_byte};
    for (int k = 0; k < 3; ++k) {
        standard[k] = Stream{};
        standard[k].used = true;
        standard[k].handle = k;
        standard[k].buf = bytes[k];
        standard[k].size = sizes[k];
    }
    standard[2].direct = true;
}
} // namespace dosrt
