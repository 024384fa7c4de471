// A text in one of the encodings translators write (UTF-8, UTF-16 with a
// byte order mark, or a code page named with --from), read as Unicode
// characters with their places: every line end, CR LF, LF or CR, as one
// '\n'. Lines count from 1, columns in characters from 1.
#pragma once

#include "charsets.h"

#include <cstdint>
#include <cstdio>
#include <memory>

struct Char {
    std::uint32_t u = 0; // the character; for a bad byte, the byte
    std::uint64_t line = 0, column = 0;
};

class Decoder {
  public:
    enum Got {
        character,
        end,
        read_error,
        bad_byte,  // a byte that starts no UTF-8 character (or half a UTF-16 unit)
        cut_short, // a UTF-8 sequence that ends early, by its first byte
        bad_unit,  // a UTF-16 surrogate without its other half
    };

    // from: utf8 reads UTF-8, or UTF-16 when the text starts with its byte
    // order mark; windows1251, koi8r and cp866 read that code page.
    Decoder(std::FILE *f, rules::Encoding from) : f_(f), enc_(from) {}

    // What a column counts (from 1): display cells as a terminal shows
    // the line (tab stops every 8, wide characters 2, combining marks 0),
    // as GCC and the GNU standard count; characters; or bytes.
    enum class Columns { display, chars, bytes };
    void count_columns(Columns unit) { unit_ = unit; }

    Got next(Char &c);
    // Up to max characters that next() would give, of the plainest kind
    // (printable ASCII but '[', tab, line ends, U+0400 to U+047F in
    // UTF-8), each to sink(c) as next() would give it, as long as they
    // come in a row from what has been read: 0 where the next one needs
    // next().
    template <class Sink> std::size_t plain_run(Sink &&sink, std::size_t max);
    // Hands c back, to be the next character again.
    void unget(Got got, const Char &c);
    // The encoding read, once the first character is: UTF-16 by its mark.
    rules::Encoding encoding() const { return enc_; }
    // Whether the text began with a UTF-16 byte order mark, taken as such:
    // a U+FEFF behind it is a second mark, inside the text.
    bool marked() const { return marked_; }

  private:
    struct Raw {
        Got got;
        std::uint32_t u;
    };
    int byte();
    Raw raw();
    Raw raw_utf8(int b);
    template <Columns unit, class Sink> std::size_t plain_run_in(Sink &sink, std::size_t max);

    std::FILE *f_;
    static constexpr std::size_t buffer_size = 1 << 15;
    std::unique_ptr<unsigned char[]> buf_ = std::make_unique<unsigned char[]>(buffer_size); // off the stack
    std::size_t pos_ = 0, len_ = 0; // buf_[pos_, len_) read and not yet taken
    rules::Encoding enc_;
    bool started_ = false, marked_ = false, counted_ = false;
    int peeked_ = -2; // a byte read ahead, or none
    bool have_raw_ = false;
    Raw pending_raw_{};
    bool have_back_ = false;
    Got back_got_ = end;
    Char back_{};
    std::uint64_t line_ = 1, column_ = 0;
    Columns unit_ = Columns::display;
    std::uint64_t cells_ = 0;                  // display cells of the line before the character
    std::uint64_t bytes_ = 0, line_bytes_ = 0; // bytes read, and where the line began
};

template <class Sink> std::size_t Decoder::plain_run(Sink &&sink, std::size_t max)
{
    if (enc_ != rules::Encoding::utf8 || !started_ || !counted_ || peeked_ != -2 || have_raw_ || have_back_)
        return 0;
    switch (unit_) {
    case Columns::chars:
        return plain_run_in<Columns::chars>(sink, max);
    case Columns::bytes:
        return plain_run_in<Columns::bytes>(sink, max);
    case Columns::display:
        break;
    }
    return plain_run_in<Columns::display>(sink, max);
}

// plain_run for one unit of columns, chosen once a run rather than once
// a character; the bytes read follow from the position in the buffer.
template <Decoder::Columns unit, class Sink> std::size_t Decoder::plain_run_in(Sink &sink, std::size_t max)
{
    std::size_t n = 0, p = pos_;
    const std::size_t start = pos_;
    // No more than max characters: each takes a byte or more.
    const std::size_t stop = len_ - pos_ > max ? pos_ + max : len_;
    const std::uint64_t bytes0 = bytes_;
    std::uint64_t column = column_, cells = cells_, line = line_, line_bytes = line_bytes_;
    while (p < stop) {
        const unsigned b = buf_[p];
        std::uint32_t u = b;
        std::size_t size = 1;
        if (b >= 0x80) {
            // Two bytes of U+0400 to U+047F: one cell each, none that next()
            // would take apart.
            if ((b != 0xD0 && b != 0xD1) || p + 1 == len_ || (buf_[p + 1] & 0xC0) != 0x80)
                break;
            u = (b & 0x1Fu) << 6 | (buf_[p + 1] & 0x3Fu);
            size = 2;
        } else if (b == '\r') {
            if (p + 1 == len_ || buf_[p + 1] != '\n')
                break; // a lone CR, or one whose LF is still to be read
            size = 2;
            u = '\n';
        } else if ((b < 0x20 && b != '\t' && b != '\n') || b == 0x7F || b == '[') {
            break;
        }
        ++column;
        std::uint64_t col;
        if constexpr (unit == Columns::chars) {
            col = column;
        } else if constexpr (unit == Columns::bytes) {
            const std::uint64_t bytes = bytes0 + (p - start);
            col = (bytes > line_bytes ? bytes : line_bytes) - line_bytes + 1;
        } else {
            col = cells + 1;
        }
        cells += b == '\t' ? 8 - cells % 8 : 1;
        sink(Char{u, line, col});
        ++n;
        p += size;
        if (u == '\n') {
            ++line;
            column = 0;
            cells = 0;
            line_bytes = bytes0 + (p - start);
        }
    }
    pos_ = p;
    bytes_ = bytes0 + (p - start);
    column_ = column;
    cells_ = cells;
    line_ = line;
    line_bytes_ = line_bytes;
    return n;
}
