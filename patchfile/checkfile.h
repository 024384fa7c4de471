// A check file: the size and checksum of a patch file and of the
// executable it is for, before and after the patch, so that a cut or
// foreign patch file and another version of the game are known before
// a byte is written. A few readable lines:
//
//   veqkit-check 1
//   patch SIZE CRC32
//   before SIZE CRC32
//   after SIZE CRC32
//
// with sizes in decimal and zlib's CRC-32 in eight hex digits (written
// in lower case).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

namespace patch {

struct Sum {
    std::uint64_t size = 0;
    std::uint32_t crc = 0;
    bool operator==(const Sum &) const = default;
};

// Adds n bytes to s.
void add(Sum &s, const unsigned char *bytes, std::size_t n);

// The sum of f from its position to its end; false on a read error.
bool sum_of(std::FILE *f, Sum &s);

struct CheckFile {
    Sum patch, before, after;
};

std::string format(const CheckFile &c);

enum class Parsed { ok, damaged, read_error };

// Reads a check file whole; anything but the lines above, and anything
// longer than a check file can be, is damaged. What editors leave is
// taken: a UTF-8 byte order mark, LF or CR LF, blanks at a line's end,
// blank lines at the end, no final line end, upper-case hex digits.
Parsed parse(std::FILE *f, CheckFile &c);
// The same of a check file's text already read (never read_error).
Parsed parse_text(const std::string &text, CheckFile &c);

// The check file's name for a patch file: its extension replaced by
// .sum, or .sum appended when its name has none.
std::string check_name(const std::string &patch_name);

} // namespace patch
