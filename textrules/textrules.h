// The game's text encoding: the translation table and the rules for
// CR, FF, '[', ']' and '_', over any byte source with a step back. One
// body, used by txtconv on a code page 866 file and by mktext on the
// code page 866 form of a UTF-8 text; the warnings of their silent
// changes are reported by warnings.h.
#pragma once

#include "code_block.h"
#include "files.h"

#include <algorithm>
#include <concepts>
#include <cstdint>
#include <cstdio>
#include <cstring>

namespace rules {

// mas: the translation table, the game's code of each byte from 0x80.

// The game's codes for the bytes 0x80 to 0xFF. Letters take the code of
// the Latin letter on their key of the Russian layout; Б Ж Х Ъ Э Ю, on
// punctuation keys, take 0x80 to 0x8B. Bytes with no letter of their own
// get the nearest the game can show: Ё and ё the codes of Е and е, the
// no-break space a space, all others '?'.
inline constexpr std::uint16_t mas[128] = {
    0x46, 0x81, 0x44, 0x55, 0x4C, 0x54, 0x83, 0x50, // 80 А Б В Г Д Е Ж З
    0x42, 0x51, 0x52, 0x4B, 0x56, 0x59, 0x4A, 0x47, // 88 И Й К Л М Н О П
    0x48, 0x43, 0x4E, 0x45, 0x41, 0x85, 0x57, 0x58, // 90 Р С Т У Ф Х Ц Ч
    0x49, 0x4F, 0x87, 0x53, 0x4D, 0x89, 0x8B, 0x5A, // 98 Ш Щ Ъ Ы Ь Э Ю Я
    0x66, 0x80, 0x64, 0x75, 0x6C, 0x74, 0x82, 0x70, // A0 а б в г д е ж з
    0x62, 0x71, 0x72, 0x6B, 0x76, 0x79, 0x6A, 0x67, // A8 и й к л м н о п
    0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, // B0 box drawing
    0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, // B8
    0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, // C0
    0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, // C8
    0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, // D0
    0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, // D8
    0x68, 0x63, 0x6E, 0x65, 0x61, 0x84, 0x77, 0x78, // E0 р с т у ф х ц ч
    0x69, 0x6F, 0x86, 0x73, 0x6D, 0x88, 0x8A, 0x7A, // E8 ш щ ъ ы ь э ю я
    0x54, 0x74, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, // F0 Ё ё Є є Ї ї Ў ў
    0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x20, // F8 ° ∙ · √ № ¤ ■ nbsp
};

// The code page 866 bytes that the game can carry: the letters, Ё and ё
// (as Е and е) and the no-break space (as a space). The others become '?'.
constexpr bool carried(unsigned chr) { return chr < 0x80 || mas[chr - 0x80] != 0x3F; }

// How often a silent change was made, where first (from 1), and every
// place of the first kept, for the lines that editors jump to.
struct Tally {
    static constexpr std::size_t kept = 100;
    std::uint64_t count = 0, line = 0, column = 0;
    std::uint32_t lines[kept], columns[kept]; // only the first min(count, kept) hold a place

    void add(std::uint64_t at_line, std::uint64_t at_column)
    {
        if (count == 0) {
            line = at_line;
            column = at_column;
        }
        if (count < kept) {
            lines[count] = static_cast<std::uint32_t>(at_line > UINT32_MAX ? UINT32_MAX : at_line);
            columns[count] = static_cast<std::uint32_t>(at_column > UINT32_MAX ? UINT32_MAX : at_column);
        }
        ++count;
    }
    // The last add() undone: a '[' that turned out to end its line.
    void take_back()
    {
        if (count > 0 && --count == 0)
            line = column = 0;
    }
};

struct Warnings {
    Tally unmapped; // bytes replaced by '?'
    Tally bracket;  // '[' not followed by CR LF: the two bytes behind it dropped
    Tally lone_lf;  // LF outside a CR LF line end: a line break in the game
    Tally lone_ff;  // FF not alone on a line: no page break, a 0x0C in the game
    Tally cr_drop;  // CR not followed by LF: the byte behind it dropped
    Tally ff_drop;  // a page break's FF not followed by CR LF: the two bytes behind it dropped
    // Of the unmapped, 0xD0 and 0xD1: every Cyrillic letter in UTF-8
    // starts so, and the second byte is often unmapped too.
    std::uint64_t utf8_leads = 0;
};

enum class Conv { done, read_error, write_error };

// What the rules read from: a text as bytes, with the positions of the
// warnings.
// clang-format off: the releases of clang-format lay a requires
// expression out each their own way.
template <class In>
concept ByteSource = requires(In &in, const In &cin, Tally &t, std::uint64_t n)
{
    // The next byte, or EOF, and EOF again after the end.
    {
        in.get()
        } -> std::same_as<int>;
    // After EOF: whether it was a read error rather than the end.
    {
        cin.read_failed()
        } -> std::same_as<bool>;
    // A reader of the same bytes for the loop between rules, which may
    // count nothing; counted(n) then adds the n bytes it handed out.
    {
        in.quick().get()
        } -> std::same_as<int>;
    in.counted(n);
    // The byte just read is a line feed.
    in.line_end();
    // Counts the byte read last in t, noting where it stood if it is the
    // first.
    cin.at(t);
    // Set while the rules hand the last byte out again after the end
    // (the step back at the end of the input).
    {
        in.end_replay
        } -> std::convertible_to<bool>;
};
// clang-format on

// A code page 866 file, read a block at a time into buf (cap bytes);
// positions count bytes, lines end at LF. coded holds cap bytes more, for
// the conversion loop's look-ups of the block.
struct FileInput {
    std::FILE *f;
    unsigned char *buf, *coded;
    std::size_t cap;
    std::size_t pos = 0, len = 0; // the block: bytes handed out, bytes in it
    std::uint64_t blocks = 0;     // read so far
    bool ended = false, failed = false;
    bool end_replay = false;
    std::uint64_t count = 0; // bytes handed out
    std::uint64_t lines = 0; // line feeds among them, as the rules met them
    std::uint64_t line_start = 0;

    // The next block; false at the end or on a read error, and ever after.
    bool refill()
    {
        if (ended)
            return false;
        pos = 0;
        len = std::fread(buf, 1, cap, f);
        if (len == 0) {
            ended = true;
            failed = std::ferror(f) != 0;
            return false;
        }
        ++blocks;
        return true;
    }
    int get()
    {
        if (pos == len && !refill())
            return EOF;
        ++count;
        return buf[pos++];
    }
    bool read_failed() const { return failed; }

    // The block loop reads the buffer itself and counts as it goes.
    FileInput &quick() { return *this; }
    void counted(std::uint64_t) {}
    void line_end()
    {
        ++lines;
        line_start = count;
    }
    void at(Tally &t) const { t.add(lines + 1, count - line_start); }
};

// Reads a byte inside a rule, noting a line feed among them.
template <ByteSource In> int consume(In &in)
{
    int c = in.get();
    if (c == '\n')
        in.line_end();
    return c;
}

// The rules for the bytes that need more than a look-up: the code for
// chr, which in has just handed out, and in next the byte that the rule
// read ahead and hands back to the loop (the step back), or none.
template <ByteSource In> unsigned rule(unsigned chr, In &in, Warnings &w, int &next)
{
    switch (chr) {
    case 0x0D: {
        int dropped = consume(in); // the LF of a CR LF
        if (dropped != 0x0A && dropped != EOF)
            in.at(w.cr_drop);
        int ahead = in.get();
        if (ahead == 0x0C) {
            int cr = consume(in); // the line end behind the FF
            int lf = consume(in);
            if (cr != EOF && !(cr == 0x0D && (lf == 0x0A || lf == EOF)))
                in.at(w.ff_drop);
            return 0x00;
        }
        if (ahead != EOF) {
            next = ahead;
        } else if (dropped != EOF) {
            // The step back at the end brings back the last byte of the
            // input. With nothing behind the CR at all it would bring the
            // CR itself back, for ever: the run ends behind it instead.
            next = dropped;
            in.end_replay = true;
        }
        return 0x20;
    }
    case 0x0A:
        // The LF that the step back at the end brings back is the line
        // end of the last line, counted already: its 0x0A is the rule's.
        if (!in.end_replay) {
            in.at(w.lone_lf);
            in.line_end();
        }
        return 0x0A;
    case 0x0C:
        in.at(w.lone_ff);
        return 0x0C;
    case 0x5B: {
        // Noted while it is the last byte read; taken back when only a
        // line end (or the end) stood behind it.
        in.at(w.bracket);
        int cr = consume(in);
        int lf = consume(in);
        if (cr == EOF || (cr == 0x0D && (lf == 0x0A || lf == EOF)))
            w.bracket.take_back();
        return 0x0A;
    }
    default: // a byte without a code in the game's encoding
        in.at(w.unmapped);
        w.utf8_leads += chr == 0xD0 || chr == 0xD1;
        return mas[chr - 0x80];
    }
}

// The translation step's result for every byte that needs nothing but a
// look-up, worked out once; the others are marked for rule().
struct Lookup {
    unsigned char code[256];
    bool simple[256];
    unsigned char step[256]; // code, or rule_mark for a byte that needs a rule
};

// No byte's code: the game's codes end at 0x8B.
constexpr unsigned char rule_mark = 0xFF;

constexpr Lookup make_lookup()
{
    Lookup f{};
    for (unsigned c = 0; c < 256; ++c) {
        f.code[c] = static_cast<unsigned char>(c > 0x7F ? mas[c - 0x80] : c);
        f.simple[c] = carried(c);
    }
    f.code[0x5D] = 0x09;
    f.code[0x5F] = 0x02;
    f.simple[0x0A] = f.simple[0x0C] = f.simple[0x0D] = f.simple[0x5B] = false;
    for (unsigned c = 0; c < 256; ++c) {
        if (f.simple[c] && f.code[c] == rule_mark)
            throw "a code is the mark of a rule"; // fails the build
        f.step[c] = f.simple[c] ? f.code[c] : rule_mark;
    }
    return f;
}

inline constexpr Lookup lookup = make_lookup();

// Lookup's step for two bytes at once, indexed and filled in the host's
// own order of a pair's bytes (each byte of the pair stands alone, so
// the order is only the memory's): half the look-ups for a block.
struct PairLookup {
    std::uint16_t step[1 << 16];
};

inline const PairLookup &pair_lookup()
{
    static const PairLookup table = [] {
        PairLookup t;
        for (unsigned a = 0; a < 256; ++a)
            for (unsigned b = 0; b < 256; ++b) {
                const unsigned char in[2] = {static_cast<unsigned char>(a), static_cast<unsigned char>(b)};
                const unsigned char out[2] = {lookup.step[a], lookup.step[b]};
                std::uint16_t i, v;
                std::memcpy(&i, in, 2);
                std::memcpy(&v, out, 2);
                t.step[i] = v;
            }
        return t;
    }();
    return table;
}

// The conversion loop a byte at a time, over any byte source (mktext's
// decoded text): one output byte per pass, every input byte read once. A byte that needs only the table falls straight
// through, with nothing kept but a count in a register; a rule that reads ahead hands its look-ahead byte back to the
// loop.
// A quick reader of its own (not the source itself) keeps its position
// apart, in registers: it gives it back before the source reads on
// (put_back) and takes the source's up after (take_up).
template <class Quick> void put_back(Quick &q)
{
    if constexpr (requires { q.put_back(); })
        q.put_back();
}
template <class Quick> void take_up(Quick &q)
{
    if constexpr (requires { q.take_up(); })
        q.take_up();
}

template <ByteSource In> Conv convert_by_byte(In &in, std::FILE *outp, Warnings &w)
{
    auto &&quick = in.quick();
    std::uint64_t run = 0; // bytes read by quick since the last rule
    int c = in.get();
    take_up(quick);
    for (;;) {
        if (c == EOF) [[unlikely]]
            return in.read_failed() ? Conv::read_error : Conv::done;
        auto chr = static_cast<unsigned char>(c);
        if (lookup.simple[chr]) [[likely]] {
            if (plat::putb(lookup.code[chr], outp) == EOF) [[unlikely]]
                return Conv::write_error;
            c = quick.get();
            run += c != EOF;
            continue;
        }
        put_back(quick);
        in.counted(run);
        run = 0;
        int next = EOF - 1; // none
        unsigned out = rule(chr, in, w, next);
        if (plat::putb(static_cast<int>(out & 0xFF), outp) == EOF)
            return Conv::write_error;
        c = next != EOF - 1 ? next : in.get();
        take_up(quick);
    }
}

// The conversion loop over a file, a block at a time: each block is
// looked up once (code_block, with no test between bytes) into coded; the
// codes up to the next byte that needs a rule (found as its mark) go out
// at once; a rule reads on through the same blocks, across their edges,
// and the byte it hands back is taken as the loop would. The same
// bytes, warnings and failures as convert_by_byte() above.
inline Conv convert_by_block(FileInput &in, std::FILE *outp, Warnings &w)
{
    unsigned char out[1 << 16];
    std::size_t o = 0;
    std::int64_t written = 0, behind = 0; // to outp, and of it started to the disk
    auto flush = [&] {
        bool ok = o == 0 || (std::fwrite(out, 1, o, outp) == o && !std::ferror(outp));
        written += static_cast<std::int64_t>(o);
        o = 0;
        behind = plat::write_behind(outp, behind, written);
        return ok;
    };
    auto put = [&](unsigned char b) {
        out[o++] = b;
        return o < sizeof out || flush();
    };
    std::uint64_t coded = 0; // the block in in.coded
    for (;;) {
        if (in.pos == in.len && !in.refill())
            return in.failed ? Conv::read_error : flush() ? Conv::done : Conv::write_error;
        if (coded != in.blocks) {
            code_block(in.buf + in.pos, in.coded + in.pos, in.len - in.pos);
            coded = in.blocks;
        }
        const std::size_t len = in.len;
        const auto *mark = static_cast<const unsigned char *>(std::memchr(in.coded + in.pos, rule_mark, len - in.pos));
        const std::size_t end = mark ? static_cast<std::size_t>(mark - in.coded) : len;
        while (in.pos < end) {
            std::size_t n = std::min(end - in.pos, sizeof out - o);
            std::memcpy(out + o, in.coded + in.pos, n);
            o += n;
            in.pos += n;
            in.count += n;
            if (o == sizeof out && !flush())
                return Conv::write_error;
        }
        if (in.pos == len)
            continue;
        int c = in.get(); // the byte that needs a rule
        // A line's CR LF, with the next line's first byte in the block and
        // no page break behind: the rule's space, and that byte is left
        // to the loop as the rule would hand it back.
        if (c == 0x0D && in.pos + 1 < len && in.buf[in.pos] == 0x0A && in.buf[in.pos + 1] != 0x0C) {
            ++in.pos;
            ++in.count;
            in.line_end();
            if (!put(0x20))
                return Conv::write_error;
            continue;
        }
        for (;;) {
            int next = EOF - 1; // none
            unsigned r = rule(static_cast<unsigned>(c), in, w, next);
            if (!put(static_cast<unsigned char>(r & 0xFF)))
                return Conv::write_error;
            if (next == EOF - 1)
                break;
            auto chr = static_cast<unsigned char>(next);
            if (lookup.simple[chr]) {
                if (!put(lookup.code[chr]))
                    return Conv::write_error;
                break;
            }
            c = next;
        }
    }
}

} // namespace rules
