#include "checkfile.h"

#include "console.h"
#include "files.h"

#include <cinttypes>
#include <cstring>

#if defined(KIT_DOS)
#include "dos.h"     // the DOS programs' own CRC-32: zlib's a byte at a time is most of their time
#include "streams.h" // and their reads outside the segment, 32 KiB a call
#else
#include <zlib.h>
#endif

// Not in 16-bit code (DOS), which has neither the instructions nor the
// processor check.
#if (defined(__x86_64__) || defined(__i386__)) && (defined(__GNUC__) || defined(__clang__)) && !defined(KIT_DOS)
#include <immintrin.h>
#define KIT_CRC_FOLD 1
#endif

namespace patch {

namespace {

#if KIT_CRC_FOLD
// zlib's CRC-32 by folding with carry-less multiplication, 16 bytes a
// step, four lanes at once: some ten times zlib's own speed, which a
// patch maker summing 128 MiB feels. The constants are x^(4*128+32),
// x^(4*128-32), x^(128+32), x^(128-32) and x^64 modulo the polynomial,
// bit-reflected, then the polynomial and its Barrett constant. Takes and
// gives the inverted state; n is at least 64 and a multiple of 16.
#define KIT_FOLDING __attribute__((target("pclmul,sse4.1")))

KIT_FOLDING inline __m128i load(const unsigned char *q)
{
    return _mm_loadu_si128(reinterpret_cast<const __m128i *>(q));
}

// x carried 128 bits further by k, and the next 16 bytes added.
KIT_FOLDING inline __m128i step(__m128i x, __m128i k, __m128i next)
{
    return _mm_xor_si128(_mm_xor_si128(_mm_clmulepi64_si128(x, k, 0x00), _mm_clmulepi64_si128(x, k, 0x11)), next);
}

KIT_FOLDING std::uint32_t fold(std::uint32_t crc, const unsigned char *p, std::size_t n)
{
    const __m128i k1k2 = _mm_set_epi64x(0x01c6e41596, 0x0154442bd4);
    const __m128i k3k4 = _mm_set_epi64x(0x00ccaa009e, 0x01751997d0);
    const __m128i k5 = _mm_set_epi64x(0, 0x0163cd6124);
    const __m128i poly = _mm_set_epi64x(0x01f7011641, 0x01db710641);
    const __m128i low32 = _mm_setr_epi32(~0, 0, ~0, 0);
    __m128i x1 = _mm_xor_si128(load(p), _mm_cvtsi32_si128(static_cast<int>(crc)));
    __m128i x2 = load(p + 16), x3 = load(p + 32), x4 = load(p + 48);
    for (p += 64, n -= 64; n >= 64; p += 64, n -= 64) {
        x1 = step(x1, k1k2, load(p));
        x2 = step(x2, k1k2, load(p + 16));
        x3 = step(x3, k1k2, load(p + 32));
        x4 = step(x4, k1k2, load(p + 48));
    }
    x1 = step(step(step(x1, k3k4, x2), k3k4, x3), k3k4, x4);
    for (; n >= 16; p += 16, n -= 16)
        x1 = step(x1, k3k4, load(p));
    // 128 bits to 64, then Barrett's reduction to 32.
    x1 = _mm_xor_si128(_mm_srli_si128(x1, 8), _mm_clmulepi64_si128(x1, k3k4, 0x10));
    x1 = _mm_xor_si128(_mm_clmulepi64_si128(_mm_and_si128(x1, low32), k5, 0x00), _mm_srli_si128(x1, 4));
    __m128i t = _mm_and_si128(_mm_clmulepi64_si128(_mm_and_si128(x1, low32), poly, 0x10), low32);
    x1 = _mm_xor_si128(x1, _mm_clmulepi64_si128(t, poly, 0x00));
    return static_cast<std::uint32_t>(_mm_extract_epi32(x1, 1));
}

bool can_fold()
{
    static const bool yes = __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("sse4.1");
    return yes;
}
#endif

} // namespace

#if !defined(KIT_SMALL_MEMORY)
Hashing::Hashing()
{
    static const int ready = sodium_init(); // the fastest BLAKE2b the processor runs
    (void)ready;
    crypto_generichash_init(&state, nullptr, 0, digest_size);
}
#endif

bool Sum::has_digest() const { return !plat::small_memory && (!from_check_file || digest_known); }

Digest Sum::digest_of() const
{
    Digest d = digest;
#if !defined(KIT_SMALL_MEMORY)
    if (!from_check_file) {
        crypto_generichash_state copy = hashing.state;
        crypto_generichash_final(&copy, d.data(), d.size());
    }
#endif
    return d;
}

bool Sum::operator==(const Sum &o) const
{
    return size == o.size && crc == o.crc && (!has_digest() || !o.has_digest() || digest_of() == o.digest_of());
}

#if !defined(KIT_SMALL_MEMORY)
bool forged(const Sum &a, const Sum &b) { return a.size == b.size && a.crc == b.crc && !(a == b); }
#endif

#if !defined(KIT_SMALL_MEMORY)
std::string hex(const Digest &d)
{
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (unsigned char c : d) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}
#endif

void add(Sum &s, const unsigned char *bytes, std::size_t n)
{
    s.size += n;
    plat::progressed(n);
#if !defined(KIT_SMALL_MEMORY)
    crypto_generichash_update(&s.hashing.state, bytes, n);
#endif
#if KIT_CRC_FOLD
    if (n >= 64 && can_fold()) {
        std::size_t part = n & ~std::size_t{15};
        s.crc = ~fold(~s.crc, bytes, part);
        bytes += part;
        n -= part;
    }
#endif
#if defined(KIT_DOS)
    s.crc = dos::crc32(s.crc, bytes, n);
#else
    // zlib takes at most a uInt at a time.
    while (n > 0) {
        auto part = static_cast<uInt>(n < 1u << 30 ? n : 1u << 30);
        s.crc = static_cast<std::uint32_t>(crc32(s.crc, bytes, part));
        bytes += part;
        n -= part;
    }
#endif
}

bool sum_of(std::FILE *f, Sum &s)
{
#if defined(KIT_DOS)
    // 32 KiB a call, above the segment: a call to DOS costs there what
    // summing a KiB does.
    const std::uint16_t seg = dos::sum_space();
    long n;
    while ((n = dosrt::read_far(f, seg, dos::sum_space_size)) > 0) {
        s.size += static_cast<std::uint64_t>(n);
        plat::progressed(static_cast<std::uint64_t>(n));
        s.crc = dos::crc32_far(s.crc, seg, 0, static_cast<std::size_t>(n));
    }
    return n == 0;
#else
    unsigned char buf[plat::small_memory ? 4096 : 1 << 15];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0)
        add(s, buf, n);
    return !std::ferror(f);
#endif
}

bool sum_at(std::FILE *f, Sum &s)
{
#if defined(KIT_DOS)
    return plat::seek_to(f, 0) == 0 && sum_of(f, s); // by the handle too
#else
    unsigned char buf[plat::small_memory ? 4096 : 1 << 15];
    std::int64_t n, at = 0;
    while ((n = plat::read_at(f, at, buf, sizeof buf)) > 0) {
        add(s, buf, static_cast<std::size_t>(n));
        at += n;
    }
    return n == 0;
#endif
}

namespace {

const char magic1[] = "veqkit-check 1";
const char magic2[] = "veqkit-check 2";
const char *const names[3] = {"patch", "before", "after"};

void line(std::string &out, const char *name, const Sum &s)
{
    char buf[64];
    std::snprintf(buf, sizeof buf, "%s %" PRIu64 " %08" PRIx32, name, s.size, s.crc);
    out += buf;
#if !defined(KIT_SMALL_MEMORY)
    if (s.has_digest()) {
        out += ' ';
        out += hex(s.digest_of());
    }
#endif
    out += "\n";
}

int hex_value(char c)
{
    return c >= '0' && c <= '9'   ? c - '0'
           : c >= 'a' && c <= 'f' ? c - 'a' + 10
           : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                  : -1;
}

// "NAME SIZE CRC" exactly (format 1), or "NAME SIZE CRC DIGEST"
// (format 2): decimal digits, eight hex digits, sixty-four hex digits
// (either case).
bool read_line(const std::string &text, const char *name, Sum &s, int version)
{
    // end: where the size and CRC-32 end, before the digest of format 2.
    std::size_t end = text.size();
    Digest digest{};
    if (version == 2) {
        end = end >= 2 * digest_size + 1 ? end - 2 * digest_size - 1 : 0;
        if (end == 0 || text[end] != ' ')
            return false;
        for (std::size_t k = 0; k < digest_size; ++k) {
            int hi = hex_value(text[end + 1 + 2 * k]), lo = hex_value(text[end + 2 + 2 * k]);
            if (hi < 0 || lo < 0)
                return false;
#if !defined(KIT_SMALL_MEMORY)
            digest[k] = static_cast<unsigned char>(hi << 4 | lo);
#endif
        }
    }
    std::size_t n = std::strlen(name);
    if (text.compare(0, n, name) != 0 || end < n + 2 || text[n] != ' ')
        return false;
    std::size_t i = n + 1;
    std::uint64_t size = 0;
    std::size_t digits = 0;
    for (; i < end && text[i] >= '0' && text[i] <= '9'; ++i, ++digits) {
        if (size > (UINT64_MAX - 9) / 10)
            return false;
        size = size * 10 + static_cast<unsigned>(text[i] - '0');
    }
    if (digits == 0 || digits > 20 || i + 9 != end || text[i] != ' ')
        return false;
    std::uint32_t crc = 0;
    for (++i; i < end; ++i) {
        int v = hex_value(text[i]);
        if (v < 0)
            return false;
        crc = crc << 4 | static_cast<std::uint32_t>(v);
    }
    s.size = size;
    s.crc = crc;
    s.from_check_file = true;
    s.digest_known = version == 2;
    s.digest = digest;
    return true;
}

} // namespace

std::string format(const CheckFile &c)
{
    const bool digests = c.patch.has_digest() && c.before.has_digest() && c.after.has_digest();
    std::string out = std::string(digests ? magic2 : magic1) + "\n";
    line(out, names[0], c.patch);
    line(out, names[1], c.before);
    line(out, names[2], c.after);
    return out;
}

Parsed read_text(std::FILE *f, std::string &text)
{
    // Four lines of at most 110 bytes: anything longer is no check file,
    // and a device or a huge file is never read on.
    switch (plat::read_small(f, 512, text)) {
    case plat::Small::ok:
        return Parsed::ok;
    case plat::Small::too_long:
        return Parsed::damaged;
    case plat::Small::read_error:
        break;
    }
    return Parsed::read_error;
}

Parsed parse(std::FILE *f, CheckFile &c)
{
    std::string text;
    Parsed p = read_text(f, text);
    return p == Parsed::ok ? parse_text(text, c) : p;
}

Parsed parse_text(const std::string &text, CheckFile &c)
{
    if (text.size() > 512)
        return Parsed::damaged;
    // What an editor may add is no damage: a byte order mark, blanks at
    // a line's end, CR LF, blank lines at the end, no final line end.
    // The sizes and checksums are still read exactly.
    std::size_t at = text.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;
    std::string lines[4];
    std::size_t count = 0;
    bool blank_seen = false;
    while (at < text.size()) {
        std::size_t end = text.find('\n', at);
        if (end == std::string::npos)
            end = text.size();
        std::string l = text.substr(at, end - at);
        while (!l.empty() && (l.back() == '\r' || l.back() == ' ' || l.back() == '\t'))
            l.pop_back();
        at = end + 1;
        if (l.empty()) {
            blank_seen = true;
            continue;
        }
        if (blank_seen || count == 4)
            return Parsed::damaged; // a line after a blank one, or more lines
        lines[count++] = l;
    }
    Sum *sums[3] = {&c.patch, &c.before, &c.after};
    if (count != 4 || (lines[0] != magic1 && lines[0] != magic2))
        return Parsed::damaged;
    c.version = lines[0] == magic2 ? 2 : 1;
    for (int k = 0; k < 3; ++k)
        if (!read_line(lines[k + 1], names[k], *sums[k], c.version))
            return Parsed::damaged;
    return Parsed::ok;
}

std::string check_name(const std::string &patch_name)
{
    std::size_t base = patch_name.find_last_of("/\\:");
    base = base == std::string::npos ? 0 : base + 1;
    std::size_t dot = patch_name.rfind('.');
    if (dot == std::string::npos || dot <= base) // none, or a name that starts with its only dot
        return patch_name + ".sum";
    return patch_name.substr(0, dot) + ".sum";
}

} // namespace patch
