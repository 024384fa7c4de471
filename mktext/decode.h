// A text in one of the encodings translators write (UTF-8, UTF-16 with a
// byte order mark, or a code page named with --from), read as Unicode
// characters with their places: every line end, CR LF, LF or CR, as one
// '\n'. Lines count from 1, columns in characters from 1.
#pragma once

#include "charsets.h"

#include <cstdint>
#include <cstdio>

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

    std::FILE *f_;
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
