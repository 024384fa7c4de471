// A check file: the size and checksums of a patch file and of the
// executable it is for, before and after the patch, so that a cut or
// foreign patch file and another version of the game are known before
// a byte is written. A few readable lines:
//
//   veqkit-check 2
//   patch SIZE CRC32 DIGEST
//   before SIZE CRC32 DIGEST
//   after SIZE CRC32 DIGEST
//
// with sizes in decimal, zlib's CRC-32 in eight hex digits and the
// BLAKE2b-256 digest (libsodium's crypto_generichash) in sixty-four
// (written in lower case). A CRC-32 guards against damage only: four
// bytes chosen by solving it make any file match. The digest cannot be
// matched so: a patch file changed to write other code is refused.
// Format 1, the same lines without the digest, is still read, and
// guards against damage only.
//
// Invariant D1 (a digest where there is one): two sums agree only when
// their sizes and CRC-32s agree and, wherever both have a digest, their
// digests agree. Natively every sum of bytes has one; in small memory
// (DOS) none is computed, and the CRC-32 alone is compared there.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#if !defined(KIT_SMALL_MEMORY)
#include <sodium/core.h>
#include <sodium/crypto_generichash.h>
#endif

namespace patch {

inline constexpr std::size_t digest_size = 32;
#if defined(KIT_SMALL_MEMORY)
// None kept in small memory, whose one segment has no room for them.
struct Digest {
    bool operator==(const Digest &) const = default;
};
#else
using Digest = std::array<unsigned char, digest_size>;
#endif

// The digest of the bytes added so far, natively; nothing in small
// memory.
struct Hashing {
#if !defined(KIT_SMALL_MEMORY)
    Hashing();
    crypto_generichash_state state;
#endif
};

struct Sum {
    std::uint64_t size = 0;
    std::uint32_t crc = 0;
    // Read from a check file (its digest, if format 2, in digest), or
    // the sum of bytes given to add() (natively, hashing's).
    bool from_check_file = false;
    bool digest_known = false;
    Digest digest{};
    Hashing hashing;

    Sum() = default;
    Sum(std::uint64_t n, std::uint32_t c) : size(n), crc(c) {}
    // D1.
    bool operator==(const Sum &o) const;
    // Whether this sum has a digest: a check file's, or natively one of
    // bytes.
    bool has_digest() const;
    // Its digest, when has_digest().
    Digest digest_of() const;
};

// Whether a and b agree in size and CRC-32 but not in digest: a file
// made to match the CRC-32, or a check file of another kit whose sums
// collide, never damage alone.
#if defined(KIT_SMALL_MEMORY)
inline bool forged(const Sum &, const Sum &) { return false; } // no digest to tell it
#else
bool forged(const Sum &a, const Sum &b);
#endif

#if !defined(KIT_SMALL_MEMORY)
// The digest in hex, for messages and check files.
std::string hex(const Digest &d);
#endif

// Adds n bytes to s.
void add(Sum &s, const unsigned char *bytes, std::size_t n);

// The sum of f from its position to its end; false on a read error.
bool sum_of(std::FILE *f, Sum &s);
// The sum of the whole file that f is open on, read by position (a
// stream open to write only, as a target is); false on a read error.
bool sum_at(std::FILE *f, Sum &s);

struct CheckFile {
    Sum patch, before, after;
    int version = 2; // 1: CRC-32 only
};

std::string format(const CheckFile &c);

enum class Parsed { ok, damaged, read_error };

// Reads a check file whole; anything but the lines above, and anything
// longer than a check file can be, is damaged. What editors leave is
// taken: a UTF-8 byte order mark, LF or CR LF, blanks at a line's end,
// blank lines at the end, no final line end, upper-case hex digits.
Parsed parse(std::FILE *f, CheckFile &c);
// A check file's text, read whole, as parse() reads it (for its
// signature, which signs these bytes): damaged when longer than a check
// file can be.
Parsed read_text(std::FILE *f, std::string &text);
// The same of a check file's text already read (never read_error).
Parsed parse_text(const std::string &text, CheckFile &c);

// The check file's name for a patch file: its extension replaced by
// .sum, or .sum appended when its name has none.
std::string check_name(const std::string &patch_name);

} // namespace patch
