// A decoded text in its code page 866 form with CR LF line ends, as a
// byte source for the text rules, so that mktext converts exactly as
// txtconv converts that form. What the game cannot show is refused, each
// place noted; what it can show another way (typographic quotes and
// dashes, spaces of other widths) is put so, and what it cannot show but
// loses nothing by dropping (soft hyphens, zero-width characters, stress
// marks) is dropped, each kind counted for a warning.
#pragma once

#include "decode.h"
#include "textrules.h"

#include <cstdint>
#include <memory>
#include <vector>

struct Problem {
    Decoder::Got kind; // character (no code in the game), bad_byte, cut_short or bad_unit
    std::uint32_t code;
    std::uint64_t line, column;
};

// The silent changes of the source, each counted with its first place.
struct Fallbacks {
    rules::Tally latin;        // Latin letters: the game shows each as the Russian letter on its key
    rules::Tally spaces;       // spaces of other widths, made plain spaces
    rules::Tally soft_hyphens; // U+00AD, dropped
    rules::Tally zero_width;   // U+200B to U+200D and U+2060, dropped
    rules::Tally marks;        // byte order marks inside the text, dropped
    rules::Tally stress;       // U+0301, dropped
    rules::Tally eof_mark;     // a 0x1A as the last byte, dropped
};

class TextSource {
  public:
    static constexpr std::size_t kept = 100; // problems noted in full; the rest only counted

    explicit TextSource(Decoder &d) : dec_(d) {}

    // The byte source of the rules.
    int get()
    {
        if (head_ < tail_) [[likely]]
            return bytes_[head_++];
        return refill();
    }
    bool read_failed() const { return read_error_; }
    // The stream the bytes go to, whose file is started to the disk as
    // they come (plat::write_behind), by the count of bytes handed out.
    void write_behind(std::FILE *out) { out_ = out; }
    // The rules' reader of the bytes that need no rule: the queue from a
    // position of its own, which the loop keeps in registers, where the
    // output's stores would have the source's reloaded at every byte.
    // Places are kept per character, so it counts nothing.
    class Quick {
      public:
        explicit Quick(TextSource &s) : s_(s) { take_up(); }
        int get()
        {
            if (head_ < tail_) [[likely]]
                return bytes_[head_++];
            s_.head_ = head_;
            const int c = s_.refill();
            take_up();
            return c;
        }
        void put_back() { s_.head_ = head_; }
        void take_up()
        {
            head_ = s_.head_;
            tail_ = s_.tail_;
            bytes_ = s_.bytes_.get();
        }

      private:
        TextSource &s_;
        std::size_t head_ = 0, tail_ = 0;
        const unsigned char *bytes_ = nullptr;
    };
    Quick quick() { return Quick(*this); }
    void counted(std::uint64_t) {}
    void line_end() {} // lines are the text's own, counted by the decoder
    void at(rules::Tally &t) const;
    bool end_replay = false;

    const std::vector<Problem> &problems() const { return problems_; }
    std::uint64_t problem_count() const { return problem_count_; }
    const Fallbacks &fallbacks() const { return fallbacks_; }

  private:
    struct Place {
        std::uint64_t line = 0, column = 0;
    };
    bool fill();
    int refill();
    bool bracket(const Char &c);
    void end_of_file_mark(const Char &c);
    void push(const char *bytes, const Char &at);
    void put(unsigned char b, const Char &at);
    void line_end(const Char &c);
    void coded(int b, const Char &c);
    void take_plain(const Char &c);
    void note(Decoder::Got kind, const Char &c);
    static void count(rules::Tally &t, const Char &c);

    Decoder &dec_;
    // The queue, [head_, tail_): the bytes decoded and not yet taken, and
    // apart, each one's place, which only a warning reads.
    std::unique_ptr<unsigned char[]> bytes_;
    std::unique_ptr<Place[]> places_;
    std::size_t head_ = 0, tail_ = 0, room_ = 0;
    void grow();
    void add(unsigned char b, const Char &at)
    {
        if (tail_ == room_) [[unlikely]]
            grow();
        bytes_[tail_] = b;
        places_[tail_++] = Place{at.line, at.column};
    }
    Place last_{}; // of the last byte taken before the queue was refilled
    std::FILE *out_ = nullptr;
    std::int64_t handed_ = 0, behind_ = 0; // bytes handed out; of them started to the disk
    bool read_error_ = false, first_ = true, after_line_end_ = false, eat_line_end_ = false;
    // The last byte put, and whether the last line ended in a '[', whose
    // rule takes that line's end.
    unsigned char last_put_ = 0;
    bool bracket_line_end_ = false;
    // Bytes still to be put that a '[' inside a line drops: no letter of
    // them reaches the game, so none is counted as converted.
    int dropped_ = 0;
    std::vector<Problem> problems_;
    std::uint64_t problem_count_ = 0;
    Fallbacks fallbacks_;
};

static_assert(rules::ByteSource<TextSource>);
