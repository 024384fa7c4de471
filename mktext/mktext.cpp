// mktext: a Russian text written in UTF-8 into the game's own text
// encoding, by way of its code page 866 form with CR LF line ends and
// the text rules that txtconv uses; and a game text shown back in UTF-8.

#include "mktext.h"

#include "cp866.h"
#include "platform.h"
#include "textrules.h"
#include "warnings.h"

#include <cstring>
#include <string>
#include <vector>

namespace {

const char usage_text[] = "usage: mktext IN OUT\n"
                          "       mktext --show GAME\n";

const char help_text[] = "\n"
                         "Converts IN, a Russian text in UTF-8, into OUT in the game's text encoding,\n"
                         "exactly as txtconv converts the same text in code page 866 with CR LF line\n"
                         "ends. IN may start with a byte order mark; its lines may end in CR LF, LF\n"
                         "or CR. It may hold ASCII, the Russian alphabet with Yo, the no-break space,\n"
                         "and typographic quotes, dashes and the ellipsis, which become \", ', - and\n"
                         "... . Any other character, or a byte that is not UTF-8, is refused with its\n"
                         "line and column, and nothing is written. Latin letters are converted with a\n"
                         "warning: the game shows each as the Russian letter on its key.\n"
                         "OUT is written beside itself and put in place only when complete.\n"
                         "\n"
                         "  mktext --show GAME   print a game text as the game shows it, in UTF-8\n"
                         "  mktext --help, mktext --version\n"
                         "\n"
                         "Exit status:\n"
                         "  0  converted (also with warnings); --show printed\n"
                         "  1  wrong command line\n"
                         "  2  the input cannot be opened\n"
                         "  3  refused: a character the game cannot show, or a byte that is not UTF-8\n"
                         "  4  the input could not be read\n"
                         "  5  the output cannot be written; an existing one is left as it was\n"
                         "  6  input and output are one file\n"
                         "  7  a message or the shown text could not be written\n";

// Why a text cannot be carried into the game, and where.
struct Refusal {
    enum Kind { none, character, not_utf8 } kind = none;
    std::uint32_t code = 0; // the character, or the byte
    std::uint64_t line = 0, column = 0;
};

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

constexpr bool latin(int c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// The code page 866 form of a UTF-8 text, one character at a time, as a
// byte source for the rules: every line end becomes CR LF, positions are
// the UTF-8 text's own (lines from 1, columns in characters from 1).
struct Utf8Input {
    static constexpr int none = -1;
    std::FILE *f;
    unsigned char queue[3] = {}; // the code page 866 bytes of one character
    int qlen = 0, qpos = 0;
    int peeked = none;                  // a byte read behind a CR
    std::uint64_t line = 1, column = 0; // of the character decoded last
    std::uint64_t last_line = 0, last_column = 0;
    bool ended = false, end_replay = false, failed = false, first = true;
    rules::Tally latin_letters{};
    Refusal refusal{};

    int byte()
    {
        int c = peeked;
        if (c != none) {
            peeked = none;
            return c;
        }
        c = plat::getb(f);
        if (c == EOF && std::ferror(f))
            failed = true;
        return c;
    }

    bool refuse(Refusal::Kind kind, std::uint32_t code)
    {
        refusal = {kind, code, line, column};
        failed = true;
        return false;
    }

    // Puts the next character's bytes in the queue; false at the end, on
    // a read error and on a refusal.
    bool decode()
    {
        for (;;) {
            int b = byte();
            if (b == EOF) {
                ended = !failed;
                return false;
            }
            ++column;
            qpos = 0;
            if (b == '\r' || b == '\n') {
                if (b == '\r') {
                    int n = byte();
                    if (n != '\n' && n != EOF)
                        peeked = n;
                    if (failed)
                        return false;
                }
                queue[0] = '\r';
                queue[1] = '\n';
                qlen = 2;
                last_line = line;
                last_column = column;
                ++line;
                column = 0;
                first = false;
                return true;
            }
            std::uint32_t u = static_cast<std::uint32_t>(b);
            if (b >= 0x80) {
                int more = b >= 0xC2 && b <= 0xDF ? 1 : b >= 0xE0 && b <= 0xEF ? 2 : b >= 0xF0 && b <= 0xF4 ? 3 : -1;
                if (more < 0)
                    return refuse(Refusal::not_utf8, static_cast<std::uint32_t>(b));
                u &= 0x3Fu >> more;
                for (int k = 0; k < more; ++k) {
                    int c = byte();
                    if (failed)
                        return false;
                    if (c == EOF || (c & 0xC0) != 0x80)
                        return refuse(Refusal::not_utf8, static_cast<std::uint32_t>(b));
                    u = u << 6 | (static_cast<std::uint32_t>(c) & 0x3F);
                }
                static constexpr std::uint32_t least[4] = {0, 0x80, 0x800, 0x10000};
                if (u < least[more] || (u >= 0xD800 && u <= 0xDFFF) || u > 0x10FFFF)
                    return refuse(Refusal::not_utf8, static_cast<std::uint32_t>(b));
            }
            bool at_start = first;
            first = false;
            if (u == 0xFEFF && at_start) {
                --column; // a byte order mark is no character of the text
                continue;
            }
            if (const char *p = plain(u)) {
                qlen = static_cast<int>(std::strlen(p));
                std::memcpy(queue, p, static_cast<std::size_t>(qlen));
            } else {
                int c = plat::cp866_byte(u);
                if (c < 0 || !rules::carried(static_cast<unsigned>(c)))
                    return refuse(Refusal::character, u);
                queue[0] = static_cast<unsigned char>(c);
                qlen = 1;
            }
            last_line = line;
            last_column = column;
            if (latin(queue[0]) && latin_letters.count++ == 0) {
                latin_letters.line = line;
                latin_letters.column = column;
            }
            return true;
        }
    }

    int get()
    {
        if (failed || (qpos == qlen && !decode()))
            return EOF;
        return queue[qpos++];
    }

    bool read_failed() const { return failed; }
    void line_end() {} // lines are the UTF-8 text's own, counted in decode()

    // Positions are kept per character, so the loop reads through get().
    Utf8Input &quick() { return *this; }
    void counted(std::uint64_t) {}

    void at(rules::Tally &t) const
    {
        if (t.count++ == 0) {
            t.line = last_line;
            t.column = last_column;
        }
    }
};

std::string where(std::uint64_t line, std::uint64_t column)
{
    return "line " + std::to_string(line) + ", column " + std::to_string(column);
}

int make(const plat::Reporter &o, const std::string &in_name, const std::string &out_name)
{
    std::FILE *inp = plat::open_read(in_name);
    if (!inp)
        return o.io(mktext_no_input, in_name, "cannot open");
    // Putting OUT in place would replace the translator's own text.
    if (plat::same_file(plat::file_id(inp), plat::file_id(out_name))) {
        std::fclose(inp);
        return o.fail(mktext_same_file, out_name, "is the input file");
    }
    if (rules::Existing old = rules::existing_output(out_name); old != rules::Existing::none_or_game) {
        plat::close_quietly(inp);
        if (old == rules::Existing::unreadable)
            return o.io(mktext_write_error, out_name, "cannot be read, to see what it holds");
        // Such as the second of two texts, in mktext *.txt.
        return o.fail(mktext_write_error, out_name,
                      "looks like a text, not a game text; nothing was written (delete it first to replace it)");
    }
    plat::NewFile out(out_name);
    if (!out.open()) {
        plat::close_quietly(inp);
        return o.io(mktext_write_error, out_name, "cannot be written");
    }
    Utf8Input in{inp};
    rules::Warnings warnings;
    rules::Conv conv = rules::convert(in, out.stream(), warnings);
    // A failure of the conversion is reported before the input's close,
    // which may change errno.
    int status = mktext_ok;
    if (in.refusal.kind == Refusal::character) {
        char code[16];
        std::snprintf(code, sizeof code, "U+%04X", static_cast<unsigned>(in.refusal.code));
        std::string shown;
        if (in.refusal.code >= 0xA0) // not a control character
            shown = std::string(" (") + plat::utf8_of(in.refusal.code) + ")";
        status = o.fail(mktext_refused, in_name,
                        where(in.refusal.line, in.refusal.column) + ": " + code + shown +
                            " has no code in the game's text; nothing was written");
    } else if (in.refusal.kind == Refusal::not_utf8) {
        char byte[8];
        std::snprintf(byte, sizeof byte, "0x%02X", static_cast<unsigned>(in.refusal.code));
        status = o.fail(mktext_refused, in_name,
                        where(in.refusal.line, in.refusal.column) + ": the byte " + byte +
                            " does not start a UTF-8 character; nothing was written");
    } else if (conv == rules::Conv::read_error) {
        status = o.io(mktext_read_error, in_name, "read error; nothing was written");
    }
    if (std::fclose(inp) != 0 && status == mktext_ok)
        status = o.io(mktext_read_error, in_name, "read error; nothing was written");
    if (status == mktext_ok && (conv == rules::Conv::write_error || out.commit() != 0))
        status = o.io(mktext_write_error, out_name, "write error; nothing was written");
    if (status != mktext_ok)
        return status; // out's destructor removes what was written
    int bad = 0;
    if (in.latin_letters.count > 0)
        bad |= rules::warn(o.err, in_name.c_str(), in.latin_letters,
                           "Latin letter(s) converted: the game shows each as the Russian letter on its key");
    bad |= rules::report_warnings(o.err, in_name.c_str(), warnings);
    return bad ? mktext_console_error : mktext_ok;
}

// What the game shows for each byte of its text, in UTF-8.
struct Shown {
    char of[256][5]; // at most four bytes of UTF-8, and a NUL
};

void set(char (&to)[5], const std::string &text) { std::memcpy(to, text.c_str(), text.size() + 1); }

Shown make_shown()
{
    Shown s{};
    for (int b = 1; b < 256; ++b)
        s.of[b][0] = static_cast<char>(b);
    // Each letter code as the Russian letter that takes it (Е, not Ё).
    for (int c = 0xEF; c >= 0x80; --c)
        if (c < 0xB0 || c >= 0xE0)
            set(s.of[rules::mas[c - 0x80]], plat::utf8_of(plat::cp866_unicode[c - 0x80]));
    set(s.of[0x0A], "\n");
    set(s.of[0x09], "\t");
    set(s.of[0x02], "_");
    set(s.of[0x00], "\n\f\n"); // a page break, on a line of its own
    return s;
}

int show(const plat::Reporter &o, const std::string &name)
{
    std::FILE *inp = plat::open_read(name);
    if (!inp)
        return o.io(mktext_no_input, name, "cannot open");
    static const Shown shown = make_shown();
    std::string text;
    int bad = 0;
    for (int c; (c = plat::getb(inp)) != EOF;) {
        text += shown.of[c];
        if (text.size() >= 4096) {
            bad |= plat::write_utf8(o.out, text);
            text.clear();
        }
    }
    int status = std::ferror(inp) ? o.io(mktext_read_error, name, "read error") : mktext_ok;
    if (std::fclose(inp) != 0 && status == mktext_ok)
        status = o.io(mktext_read_error, name, "read error");
    bad |= plat::write_utf8(o.out, text);
    return status != mktext_ok ? status : bad ? mktext_console_error : mktext_ok;
}

} // namespace

int mktext_run(int argc, char **argv, std::FILE *out, std::FILE *err)
{
    const plat::Reporter o{"mktext", out, err, usage_text, mktext_usage};
    std::vector<std::string> args(argv + 1, argv + argc);
    int status;
    if (plat::Asked asked = plat::asked(argc, argv); asked != plat::Asked::nothing) {
        status = o.answer(asked, argv[1], help_text);
    } else if (!args.empty() && args[0] == "--show") {
        status = args.size() == 2 ? show(o, args[1]) : o.usage("--show takes one game text");
    } else if (!args.empty() && args[0].size() > 1 && args[0][0] == '-' && args[0] != "--") {
        status = o.usage("unknown option " + args[0]);
    } else {
        if (!args.empty() && args[0] == "--")
            args.erase(args.begin());
        status = args.size() == 2 ? make(o, args[0], args[1]) : o.usage("expected IN OUT");
    }
    return o.finish(status, mktext_console_error);
}
