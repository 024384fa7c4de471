#include "source.h"

#include "cp866.h"
#include "files.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace {

// The plain form of the typographic characters the game lacks.
const char *plain(std::uint32_t u)
{
    switch (u) {
    case 0x00AB: // « » „ “ ”
    case 0x00BB:
    case 0x201E:
    case 0x201C:
    case 0x201D:
        return "\"";
    case 0x2018: // ‘ ’ ‚
    case 0x2019:
    case 0x201A:
        return "'";
    case 0x2013: // – — − ‐ ‑
    case 0x2014:
    case 0x2212:
    case 0x2010:
    case 0x2011:
        return "-";
    case 0x2026: // …
        return "...";
    default:
        return nullptr;
    }
}

constexpr bool latin(std::uint32_t c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
constexpr bool blank(std::uint32_t c) { return c == ' ' || c == '\t'; }

} // namespace

void TextSource::count(rules::Tally &t, const Char &c) { t.add(c.line, c.column); }

void TextSource::note(Decoder::Got kind, const Char &c)
{
    if (problems_.size() < kept)
        problems_.push_back({kind, c.u, c.line, c.column});
    ++problem_count_;
}

inline void TextSource::put(unsigned char b, const Char &at)
{
    last_put_ = b;
    add(b, at);
    if (dropped_ > 0)
        --dropped_;
}

void TextSource::push(const char *bytes, const Char &at)
{
    for (const char *p = bytes; *p; ++p)
        put(static_cast<unsigned char>(*p), at);
}

void TextSource::at(rules::Tally &t) const
{
    const Place &i = head_ > 0 ? places_[head_ - 1] : last_;
    t.add(i.line, i.column);
}

void TextSource::grow()
{
    const std::size_t room = room_ < 8192 ? 16384 : 2 * room_;
    auto bytes = std::make_unique<unsigned char[]>(room);
    auto places = std::make_unique<Place[]>(room);
    std::copy(bytes_.get(), bytes_.get() + tail_, bytes.get());
    std::copy(places_.get(), places_.get() + tail_, places.get());
    bytes_ = std::move(bytes);
    places_ = std::move(places);
    room_ = room;
}

int TextSource::refill()
{
    if (head_ > 0)
        last_ = places_[head_ - 1];
    handed_ += static_cast<std::int64_t>(tail_); // a byte handed out is about a byte written: a hint
    if (out_)
        behind_ = plat::write_behind(out_, behind_, handed_);
    head_ = tail_ = 0;
    // Runs of plain characters at once, or one that needs more.
    while (tail_ < 4096)
        if (!fill())
            break;
    if (tail_ == 0)
        return EOF;
    return bytes_[head_++];
}

// Decodes the next character into the queue; false at the end and on a
// read error.
// A '[' (c): blanks alone behind it to the line end, which no one sees,
// do not make it a '[' inside a line. Returns as fill() does.
bool TextSource::bracket(const Char &c)
{
    std::vector<Char> blanks;
    Char n;
    Decoder::Got g;
    while ((g = dec_.next(n)) == Decoder::character && blank(n.u))
        blanks.push_back(n);
    bool ends_line = g == Decoder::end || (g == Decoder::character && n.u == '\n');
    push("[", c);
    if (!ends_line) {
        dropped_ = 2; // the rule takes the two bytes behind it
        for (const Char &b : blanks)
            push(b.u == ' ' ? " " : "\t", b);
    }
    if (g == Decoder::read_error) {
        read_error_ = true;
        return false;
    }
    if (g != Decoder::end)
        dec_.unget(g, n);
    return true;
}

// The DOS end-of-file mark (c): dropped, with a warning, as the very last
// byte; anywhere else a control character the game cannot show.
void TextSource::end_of_file_mark(const Char &c)
{
    Char n;
    Decoder::Got g = dec_.next(n);
    if (g == Decoder::end) {
        count(fallbacks_.eof_mark, c);
        return;
    }
    if (g != Decoder::read_error)
        dec_.unget(g, n);
    note(Decoder::character, c);
}

void TextSource::line_end(const Char &c)
{
    if (eat_line_end_) { // the line end of a page break, already put
        eat_line_end_ = false;
        return;
    }
    bracket_line_end_ = last_put_ == '[';
    push("\r\n", c);
    after_line_end_ = true;
}

namespace {

// The code page 866 byte of each character of Decoder::plain_run() but
// the line end, if the game carries it, with latin_mark for a Latin
// letter; -1 for none.
constexpr short latin_mark = 0x100;
constexpr auto plain_bytes = [] {
    std::array<short, 0x480> t{};
    for (std::uint32_t u = 0; u < t.size(); ++u) {
        int b = u < 0x80 || u >= 0x400 ? plat::cp866_byte(u) : -1;
        t[u] = static_cast<short>(b >= 0 && rules::carried(static_cast<unsigned>(b)) ? b | (latin(u) ? latin_mark : 0)
                                                                                     : -1);
    }
    return t;
}();

} // namespace

// Character c as its code page 866 byte b, which the game carries; or,
// with b -1, a character the game cannot show.
inline void TextSource::coded(int b, const Char &c)
{
    if (b < 0) [[unlikely]] {
        note(Decoder::character, c);
        return;
    }
    if (latin(c.u) && dropped_ == 0)
        count(fallbacks_.latin, c);
    put(static_cast<unsigned char>(b), c);
}

// A character of Decoder::plain_run(), as the rest of fill() would take
// it; with no bytes to drop (dropped_ 0, which a plain run leaves so) and
// room in the queue for two bytes a character, made sure of by fill().
inline void TextSource::take_plain(const Char &c)
{
    if (c.u == '\n') [[unlikely]] {
        line_end(c);
        return;
    }
    eat_line_end_ = false;
    after_line_end_ = false;
    const int b = plain_bytes[c.u];
    if (b < 0) [[unlikely]] {
        note(Decoder::character, c);
        return;
    }
    if (b & latin_mark)
        count(fallbacks_.latin, c);
    last_put_ = static_cast<unsigned char>(b);
    bytes_[tail_] = static_cast<unsigned char>(b);
    places_[tail_++] = Place{c.line, c.column};
}

bool TextSource::fill()
{
    constexpr std::size_t run = 4096; // characters at most, two bytes each at most (CR LF)
    if (!first_ && dropped_ == 0) {
        while (room_ - tail_ < 2 * run)
            grow();
        if (dec_.plain_run([this](const Char &c) { take_plain(c); }, run) > 0)
            return true;
    }
    Char c;
    Decoder::Got got = dec_.next(c);
    if (got == Decoder::end || got == Decoder::read_error) {
        read_error_ = got == Decoder::read_error;
        return false;
    }
    bool first = first_;
    first_ = false;
    if (got != Decoder::character) {
        note(got, c);
        return true;
    }
    std::uint32_t u = c.u;
    if (u == '\n') {
        line_end(c);
        return true;
    }
    eat_line_end_ = false;
    bool after_line_end = after_line_end_;
    after_line_end_ = false;
    if (u == 0x0C) {
        // A page break, whatever stands around it on its line: the rules
        // make 0x00 of a form feed between line ends, and take both.
        // A line-end '[' takes the line end before it: an empty line
        // between them gives the form feed a line end of its own.
        if (!after_line_end && last_put_ == '[')
            push("\r\n", c);
        if (!after_line_end || bracket_line_end_)
            push("\r\n", c);
        push("\f\r\n", c);
        eat_line_end_ = true;
        return true;
    }
    if (u == '[')
        return bracket(c);
    if (u == 0xFEFF) {
        if (!first || dec_.marked()) // a mark at the start is no character of the text; one behind it is
            count(fallbacks_.marks, c);
        return true;
    }
    if (u == 0x1A) {
        end_of_file_mark(c);
        return true;
    }
    if ((u < 0x20 && u != '\t') || u == 0x7F) {
        note(Decoder::character, c); // a control character: nothing the game shows
        return true;
    }
    if ((u >= 0x2002 && u <= 0x200A) || u == 0x202F || u == 0x205F) {
        count(fallbacks_.spaces, c);
        push(" ", c);
        return true;
    }
    rules::Tally *dropped = u == 0x00AD                                   ? &fallbacks_.soft_hyphens
                            : (u >= 0x200B && u <= 0x200D) || u == 0x2060 ? &fallbacks_.zero_width
                            : u == 0x0301                                 ? &fallbacks_.stress
                                                                          : nullptr;
    if (dropped) {
        count(*dropped, c);
        return true;
    }
    if (const char *p = plain(u)) {
        push(p, c);
        return true;
    }
    const int b = plat::cp866_byte(u);
    coded(b >= 0 && rules::carried(static_cast<unsigned>(b)) ? b : -1, c);
    return true;
}
