/*
 * Turns a byte stream into characters in three layers: byte() takes bytes from a buffer, raw()
 * joins them into one code point by the current encoding, passing UTF-8 to raw_utf8(), and next()
 * adds line and column and folds line ends. Each layer has a one-item slot (peeked_, pending_raw_,
 * back_) that it empties before reading on. The end of the file and a failed read both leave
 * byte() as EOF; std::ferror on the stream tells them apart. Damaged input comes out as a result
 * of its own kind, and the caller may go on reading.
 */
#include "decode.h"

#include "cp866.h"

int Decoder::byte()
{
    // -2 marks the slot as empty because it is neither a byte value (0 to 255) nor EOF.
    if (peeked_ != -2) {
        int b = peeked_;
        peeked_ = -2;
        return b;
    }
    if (pos_ == len_) {
        pos_ = 0;
        len_ = std::fread(buf_.get(), 1, buffer_size, f_);
        if (len_ == 0)
            return EOF;
    }
    ++bytes_;
    return buf_[pos_++];
}

namespace {

// The display cells of a character, as wcwidth() gives them for the
// scripts a translator meets: combining marks and zero-width characters
// none, East Asian wide and full-width ones two, the rest one.
unsigned cells(std::uint32_t u)
{
    if ((u >= 0x0300 && u <= 0x036F) || (u >= 0x0483 && u <= 0x0489) || (u >= 0x1AB0 && u <= 0x1AFF) ||
        (u >= 0x1DC0 && u <= 0x1DFF) || (u >= 0x200B && u <= 0x200F) || (u >= 0x2060 && u <= 0x2064) ||
        (u >= 0x20D0 && u <= 0x20FF) || (u >= 0xFE20 && u <= 0xFE2F) || u == 0xFEFF)
        return 0;
    if ((u >= 0x1100 && u <= 0x115F) || (u >= 0x2E80 && u <= 0x303E) || (u >= 0x3041 && u <= 0x33FF) ||
        (u >= 0x3400 && u <= 0x4DBF) || (u >= 0x4E00 && u <= 0x9FFF) || (u >= 0xA000 && u <= 0xA4CF) ||
        (u >= 0xAC00 && u <= 0xD7A3) || (u >= 0xF900 && u <= 0xFAFF) || (u >= 0xFE30 && u <= 0xFE4F) ||
        (u >= 0xFF00 && u <= 0xFF60) || (u >= 0xFFE0 && u <= 0xFFE6) || (u >= 0x1F300 && u <= 0x1F64F) ||
        (u >= 0x1F900 && u <= 0x1F9FF) || (u >= 0x20000 && u <= 0x3FFFD))
        return 2;
    return 1;
}

} // namespace

Decoder::Raw Decoder::raw_utf8(int b)
{
    std::uint32_t u = static_cast<std::uint32_t>(b);
    if (b < 0x80)
        return {character, u};
    // How many continuation bytes must follow. C0 and C1 could only start overlong forms, and F5
    // and up would pass U+10FFFF, so they are refused here before another byte is taken.
    int more = b >= 0xC2 && b <= 0xDF ? 1 : b >= 0xE0 && b <= 0xEF ? 2 : b >= 0xF0 && b <= 0xF4 ? 3 : -1;
    if (more < 0)
        return {bad_byte, u};
    // Keeps the payload bits of the first byte: five, four or three. For D0 96, 0xD0 leaves 0x10,
    // and the loop makes 0x10 << 6 | 0x16 = 0x416.
    u &= 0x3Fu >> more;
    for (int k = 0; k < more; ++k) {
        int c = byte();
        if (c == EOF && std::ferror(f_))
            return {read_error, 0};
        // Continuation bytes already taken go with the broken character: E2 82 41 gives one
        // cut_short for E2, then 41 is read as a character.
        if (c == EOF || (c & 0xC0) != 0x80) {
            peeked_ = c == EOF ? -2 : c; // the byte that broke it starts afresh
            bytes_ -= c != EOF;
            return {cut_short, static_cast<std::uint32_t>(b)};
        }
        u = u << 6 | (static_cast<std::uint32_t>(c) & 0x3F);
    }
    // The smallest code point that needs each length, indexed by more. E0 9F BF decodes to 0x7FF,
    // below 0x800, so it is refused as one bad byte.
    static constexpr std::uint32_t least[4] = {0, 0x80, 0x800, 0x10000};
    if (u < least[more] || (u >= 0xD800 && u <= 0xDFFF) || u > 0x10FFFF)
        return {bad_byte, static_cast<std::uint32_t>(b)}; // overlong, a surrogate, or past Unicode
    return {character, u};
}

Decoder::Raw Decoder::raw()
{
    if (have_raw_) {
        have_raw_ = false;
        return pending_raw_;
    }
    int b = byte();
    if (b == EOF)
        return {std::ferror(f_) ? read_error : end, 0};
    if (!started_) {
        // Set before the mark is looked for, so that the raw() calls below cannot take a second
        // mark.
        started_ = true;
        // A UTF-16 text said to be so may still carry its mark: it is
        // no character of the text, but the other order's mark is.
        const bool sixteen = enc_ == rules::Encoding::utf16le || enc_ == rules::Encoding::utf16be;
        if (sixteen && b == (enc_ == rules::Encoding::utf16le ? 0xFF : 0xFE)) {
            int c = byte();
            if (c == (enc_ == rules::Encoding::utf16le ? 0xFE : 0xFF)) {
                marked_ = true;
                line_bytes_ = bytes_;
                return raw();
            }
            peeked_ = c == EOF ? -2 : c;
            bytes_ -= c != EOF;
        }
        // Neither FF nor FE can start a UTF-8 character, so this test takes nothing from a sound
        // UTF-8 text. Changing enc_ here switches the decoding of everything that follows.
        if (enc_ == rules::Encoding::utf8 && (b == 0xFF || b == 0xFE)) {
            int c = byte();
            if ((b == 0xFF && c == 0xFE) || (b == 0xFE && c == 0xFF)) {
                enc_ = b == 0xFF ? rules::Encoding::utf16le : rules::Encoding::utf16be;
                marked_ = true;
                line_bytes_ = bytes_; // nor a column
                return raw();         // the mark is no character of the text
            }
            peeked_ = c == EOF ? -2 : c;
            bytes_ -= c != EOF;
        }
    }
    switch (enc_) {
    case rules::Encoding::utf16le:
    case rules::Encoding::utf16be: {
        auto unit = [&](int first, std::uint32_t &u) {
            int second = byte();
            if (second == EOF)
                return false;
            u = enc_ == rules::Encoding::utf16le ? static_cast<std::uint32_t>(first | second << 8)
                                                 : static_cast<std::uint32_t>(first << 8 | second);
            return true;
        };
        std::uint32_t u = 0;
        if (!unit(b, u))
            return {std::ferror(f_) ? read_error : bad_byte, static_cast<std::uint32_t>(b)};
        if (u >= 0xDC00 && u <= 0xDFFF)
            return {bad_unit, u};
        if (u >= 0xD800 && u <= 0xDBFF) {
            int c = byte();
            std::uint32_t low = 0;
            if (c == EOF || !unit(c, low) || low < 0xDC00 || low > 0xDFFF) {
                if (std::ferror(f_))
                    return {read_error, 0};
                if (c != EOF && low != 0) { // keep the unit that broke the pair
                    have_raw_ = true;
                    pending_raw_ = low >= 0xD800 && low <= 0xDFFF ? Raw{bad_unit, low} : Raw{character, low};
                }
                return {bad_unit, u};
            }
            // Each half carries ten bits: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 =
            // 0x1F600.
            return {character, 0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00)};
        }
        return {character, u};
    }
    case rules::Encoding::windows1251:
    case rules::Encoding::koi8r:
    case rules::Encoding::iso88595:
    case rules::Encoding::maccyrillic:
    case rules::Encoding::cp866: {
        std::uint32_t u = rules::unicode_of(enc_, static_cast<unsigned char>(b));
        return u ? Raw{character, u} : Raw{bad_byte, static_cast<std::uint32_t>(b)};
    }
    default:
        return raw_utf8(b);
    }
}

Decoder::Got Decoder::next(Char &c)
{
    if (have_back_) {
        have_back_ = false;
        c = back_;
        return back_got_;
    }
    const std::uint64_t start = bytes_ - (peeked_ != -2); // a byte given back is this character's
    Raw r = raw();
    // Returns before c or the line and column counters are touched, so c holds nothing new after
    // either result.
    if (r.got == end || r.got == read_error)
        return r.got;
    // A UTF-8 byte order mark at the very start is no column of line 1.
    bool start_mark = !counted_ && !marked_ && r.got == character && r.u == 0xFEFF;
    counted_ = true;
    // The mark is still handed to the caller, at column 1; as column_ and cells_ stay as they
    // were, the character behind it gets column 1 too.
    if (start_mark) {
        line_bytes_ = bytes_;
    } else {
        ++column_;
        // start was taken before raw(), which may have skipped a UTF-16 mark and moved line_bytes_
        // past it. With start 0 and line_bytes_ 2, the unsigned difference below would wrap; the
        // larger of the two gives column 1.
        std::uint64_t from = start > line_bytes_ ? start : line_bytes_;
        std::uint64_t col = unit_ == Columns::chars   ? column_
                            : unit_ == Columns::bytes ? from - line_bytes_ + 1
                                                      : cells_ + 1;
        // A tab fills up to the next multiple of 8: with 3 cells used it takes 5, and the next
        // character stands at column 9. A bad byte or unit counts as one cell. The column was
        // worked out before this width is added, so it is the character's first cell.
        unsigned w = r.got != character ? 1 : r.u == '\t' ? static_cast<unsigned>(8 - cells_ % 8) : cells(r.u);
        cells_ += w;
        c = {r.u, line_, col};
    }
    if (start_mark)
        c = {r.u, line_, 1};
    if (r.got == character && (r.u == '\r' || r.u == '\n')) {
        std::uint64_t next_line = 0; // where a character read behind a lone CR begins
        if (r.u == '\r') {
            next_line = bytes_ - (peeked_ != -2);
            Raw n = raw();
            if (n.got == read_error)
                return read_error;
            // An LF behind the CR is swallowed, and anything else but the end is kept for the next
            // raw(). CR CR LF therefore gives two line ends. A CR that ends the text still gives
            // its '\n' now, and the end comes with the next call.
            if (n.got != end && !(n.got == character && n.u == '\n')) {
                have_raw_ = true;
                pending_raw_ = n;
            }
        }
        // Only the character is replaced: c keeps the line and column where the line end stands,
        // and the counters move on for what follows.
        c.u = '\n';
        ++line_;
        column_ = 0;
        cells_ = 0;
        line_bytes_ = have_raw_ ? next_line : bytes_ - (peeked_ != -2);
    }
    return r.got;
}

void Decoder::unget(Got got, const Char &c)
{
    // There is one slot, so a second unget() before next() would replace the first. The counters
    // are not wound back; next() returns c with the place it already carries.
    have_back_ = true;
    back_got_ = got;
    back_ = c;
}
