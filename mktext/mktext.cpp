// mktext: a Russian text as translators write it (UTF-8, UTF-16, or a
// code page named with --from) into the game's own text encoding, by way
// of its code page 866 form with CR LF line ends and the text rules that
// txtconv uses; every problem of a text reported at once; and a game
// text shown back in UTF-8.

#include "mktext.h"

#include "charsets.h"
#include "cmdline.h"
#include "console.h"
#include "cp866.h"
#include "decode.h"
#include "files.h"
#include "output.h"
#include "source.h"
#include "textrules.h"
#include "warnings.h"
#include "words.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

const char usage_text[] = "usage: mktext [--strict] [--force] [--from ENCODING] IN OUT\n"
                          "       mktext [--strict] [--from ENCODING] --check FILE...\n"
                          "       mktext [--strict] [--force] [--from ENCODING] -d DIR FILE...\n"
                          "       mktext --show GAME\n";

const char help_text[] = "\n"
                         "Converts IN, a Russian text in UTF-8 (or UTF-16 with its byte order mark),\n"
                         "into OUT in the game's text encoding, exactly as txtconv converts the same\n"
                         "text in code page 866 with CR LF line ends. Its lines may end in CR LF, LF\n"
                         "or CR. It may hold ASCII, the Russian alphabet with Yo, the no-break space,\n"
                         "and typographic quotes, dashes and the ellipsis, which become \", ', - and\n"
                         "... . A form feed is a page break wherever it stands; a '[' with only\n"
                         "blanks behind it ends its line. Spaces of other widths become spaces;\n"
                         "soft hyphens, zero-width characters and stress marks are dropped, each\n"
                         "with a warning. Any other character, or a byte that is not of the\n"
                         "encoding, is refused, every one with its place (FILE:LINE:COLUMN), and\n"
                         "nothing is written. Latin letters are converted with a warning: the game\n"
                         "shows each as the Russian letter on its key. An existing OUT is replaced\n"
                         "only when whole, and never when it holds a text rather than a game text\n"
                         "(a byte no game text has, a CR, or IN's own extension) unless --force.\n"
                         "IN - is standard input, OUT - standard output.\n"
                         "\n"
                         "  --from ENCODING     IN is in ENCODING: utf-8, utf-16le, utf-16be (with no\n"
                         "                      byte order mark, or that one), windows-1251, koi8-r,\n"
                         "                      cp866, iso-8859-5 or maccyrillic; a text that plainly\n"
                         "                      is not is refused, unless --force-encoding\n"
                         "  --strict            a warning refuses the text too\n"
                         "  --force             replace an OUT that looks like a text\n"
                         "  --column-unit=UNIT  columns in display cells (tabs to 8, wide characters 2,\n"
                         "                      combining marks 0: the default), char or byte\n"
                         "  --check FILE...     report every problem of each FILE; write nothing\n"
                         "  -d DIR FILE...      convert each FILE into DIR/FILE.dat, going on after\n"
                         "                      a refused one\n"
                         "  --show GAME         print a game text as the game shows it, in UTF-8\n"
                         "  --help, --version\n"
                         "\n"
                         "Exit status:\n"
                         "  0  converted (also with warnings); --check: every file would convert;\n"
                         "     --show printed\n"
                         "  1  wrong command line\n"
                         "  2  the input cannot be opened\n"
                         "  3  refused: a character the game cannot show, a byte that is not of the\n"
                         "     encoding, or under --strict a warning\n"
                         "  4  the input could not be read\n"
                         "  5  the output cannot be written; an existing one is left as it was\n"
                         "  6  input and output are one file\n"
                         "  7  a message or the shown text could not be written\n"
                         "With several files, the highest status of any.\n";

// The name of a character that shows nothing, or nothing of its own.
const char *unicode_name(std::uint32_t u)
{
    static const struct {
        std::uint32_t u;
        const char *name;
    } names[] = {
        {0x0000, "NULL"},
        {0x0007, "BELL"},
        {0x0008, "BACKSPACE"},
        {0x000B, "LINE TABULATION"},
        {0x001A, "SUBSTITUTE"},
        {0x001B, "ESCAPE"},
        {0x007F, "DELETE"},
        {0x0300, "COMBINING GRAVE ACCENT"},
        {0x0302, "COMBINING CIRCUMFLEX ACCENT"},
        {0x0306, "COMBINING BREVE"},
        {0x0308, "COMBINING DIAERESIS"},
        {0x200E, "LEFT-TO-RIGHT MARK"},
        {0x200F, "RIGHT-TO-LEFT MARK"},
        {0x2028, "LINE SEPARATOR"},
        {0x2029, "PARAGRAPH SEPARATOR"},
    };
    for (const auto &n : names)
        if (n.u == u)
            return n.name;
    return nullptr;
}

// What kind of character shows nothing of its own, when it has no name here.
const rules::Phrase *kind_of(std::uint32_t u)
{
    static const rules::Phrase control{"a control character", "управляющий знак"},
        combining{"a combining mark", "комбинируемый знак"}, invisible{"an invisible character", "невидимый знак"};
    if (u < 0x20 || (u >= 0x7F && u < 0xA0))
        return &control;
    if (u >= 0x0300 && u <= 0x036F)
        return &combining;
    if ((u >= 0x2000 && u <= 0x200F) || (u >= 0x2028 && u <= 0x202E) || (u >= 0x2060 && u <= 0x206F))
        return &invisible;
    return nullptr;
}

std::string hex(const char *fmt, std::uint32_t v)
{
    char buf[16];
    std::snprintf(buf, sizeof buf, fmt, static_cast<unsigned>(v));
    return buf;
}

std::string describe(const Problem &p, rules::Encoding enc, rules::Voice v)
{
    static const rules::Phrase half_unit{"a last byte %1 without its other half of a UTF-16 unit",
                                         "последний байт %1 без второй половины единицы UTF-16"},
        not_in{"the byte %1 has no character in %2", "байт %1 не означает никакого знака в %2"},
        not_start{"the byte %1 does not start a UTF-8 character", "байтом %1 не начинается знак UTF-8"},
        cut{"the UTF-8 character that starts with the byte %1 is cut short",
            "знак UTF-8, который начинается байтом %1, оборван"},
        surrogate{"the UTF-16 surrogate %1 has no other half", "у суррогата UTF-16 %1 нет второй половины"},
        no_code{"%1%2 has no code in the game's text", "у %1%2 нет кода в тексте игры"}, in_brackets{" (%1)", " (%1)"};
    switch (p.kind) {
    case Decoder::bad_byte:
        if (enc == rules::Encoding::utf16le || enc == rules::Encoding::utf16be)
            return rules::say(v, half_unit, {hex("0x%02X", p.code)});
        if (enc != rules::Encoding::utf8)
            return rules::say(v, not_in, {hex("0x%02X", p.code), rules::name_of(enc)});
        return rules::say(v, not_start, {hex("0x%02X", p.code)});
    case Decoder::cut_short:
        return rules::say(v, cut, {hex("0x%02X", p.code)});
    case Decoder::bad_unit:
        return rules::say(v, surrogate, {hex("U+%04X", p.code)});
    default: {
        rules::Words shown = " (" + plat::utf8_of(p.code) + ")";
        if (const char *n = unicode_name(p.code))
            shown = std::string(" ") + n;
        else if (const rules::Phrase *k = kind_of(p.code))
            shown = rules::words(in_brackets, {rules::words(*k)});
        return rules::say(v, no_code, {hex("U+%04X", p.code), shown});
    }
    }
}

// What tells two code pages apart that a text reads in both.
rules::Words apart(rules::Encoding a, rules::Encoding b)
{
    using rules::Encoding;
    static const rules::Phrase cased{"a line with capital and small letters",
                                     "строка с заглавными и строчными буквами"},
        capitals{"a capital letter or the letter я", "заглавная буква или буква я"},
        longer{"a longer piece of the text", "более длинный кусок текста"};
    auto pair = [&](Encoding x, Encoding y) { return (a == x && b == y) || (a == y && b == x); };
    if (pair(Encoding::windows1251, Encoding::koi8r) || pair(Encoding::maccyrillic, Encoding::koi8r))
        return rules::words(cased);
    if (pair(Encoding::windows1251, Encoding::maccyrillic))
        return rules::words(capitals);
    return rules::words(longer);
}

// Every problem, in the form editors jump to, and what to do about a
// text that seems to be in another encoding. False for what is no text.
bool report_problems(const plat::Reporter &o, const std::string &name, const TextSource &src, rules::Encoding enc,
                     const MktextOptions &opt, const std::function<rules::Verdict()> &guess)
{
    bool not_of_encoding = false;
    // A byte not of the encoding, or a control character: UTF-16 without
    // its mark reads as controls (the high byte 0x04 of every letter).
    for (const Problem &p : src.problems())
        not_of_encoding |= p.kind != Decoder::character || p.code < 0x20;
    rules::Verdict verdict;
    if (not_of_encoding && opt.from == rules::Encoding::utf8 && enc == rules::Encoding::utf8 && guess)
        verdict = guess();
    const rules::Encoding looks = verdict.looks;
    // A text in another encoding is wrong everywhere: its first place
    // and what to do say it all.
    bool other = rules::single_byte(looks) || looks == rules::Encoding::utf16le || looks == rules::Encoding::utf16be ||
                 looks == rules::Encoding::too_short || verdict.no_text;
    static const rules::Phrase more{"and %1 more", "и ещё %1"},
        line_looks{"this line is not UTF-8: it looks like %1; save it as UTF-8",
                   "эта строка не в UTF-8, похоже, в %1: сохраните её в UTF-8"},
        line_not{"this line is not UTF-8; save it as UTF-8", "эта строка не в UTF-8: сохраните её в UTF-8"},
        too_short{"this text is too short to tell which encoding it is in: windows-1251, koi8-r, cp866,"
                  " iso-8859-5 or maccyrillic; give --from with the one it is in, or save it as UTF-8",
                  "текст слишком короткий, чтобы узнать его кодировку: windows-1251, koi8-r, cp866, iso-8859-5"
                  " или maccyrillic; выберите его кодировку в списке «Кодировка файла» или сохраните файл в UTF-8",
                  "this text is too short to tell which encoding it is in: windows-1251, koi8-r, cp866,"
                  " iso-8859-5 or maccyrillic; choose the one it is in under \"File encoding\", or save it as UTF-8"},
        utf16{"this looks like UTF-16 without its byte order mark; use --from %1, or save it as UTF-8",
              "похоже на UTF-16 без метки порядка байтов: сохраните файл в UTF-8",
              "this looks like UTF-16 without its byte order mark; save it as UTF-8"},
        looks_like{"this looks like %1; use --from %1, or save it as UTF-8",
                   "похоже на %1: выберите %1 в списке «Кодировка файла» или сохраните файл в UTF-8",
                   "this looks like %1; choose %1 under \"File encoding\", or save it as UTF-8"},
        no_text{"this is no text: it holds NUL bytes, which no text has; give mktext the file the translator"
                " wrote",
                "это не текст: в нём нулевые байты, каких в текстах не бывает; откройте файл, который написал"
                " переводчик",
                "this is no text: it holds NUL bytes, which no text has; open the file the translator wrote"},
        looks_like_two{"this looks like %1 or %2, which read it with other letters; %3 tells them apart: give --from"
                       " with the one it is in and check it with mktext --show, or save it as UTF-8",
                       "похоже на %1 или на %2, а они читают его разными буквами; их различает %3: выберите"
                       " кодировку в списке «Кодировка файла» и проверьте текст в «Как покажет игра» или"
                       " сохраните файл в UTF-8",
                       "this looks like %1 or %2, which read it with other letters; %3 tells them apart: choose the"
                       " one it is in under \"File encoding\" and check the text under \"As the game shows it\", or"
                       " save it as UTF-8"};
    const std::string shown_name = plat::shown(name);
    std::uint64_t shown = 0;
    for (const Problem &p : src.problems()) {
        if (other && shown == 1)
            break;
        plat::uprintf(o.err, "%s:%llu:%llu: %s\n", shown_name.c_str(), static_cast<unsigned long long>(p.line),
                      static_cast<unsigned long long>(p.column), describe(p, enc, opt.voice).c_str());
        ++shown;
    }
    auto say = [&](const rules::Phrase &ph, std::initializer_list<rules::Words> args) {
        return rules::say(opt.voice, ph, args);
    };
    if (src.problem_count() > shown)
        plat::uprintf(o.err, "%s: %s\n", shown_name.c_str(),
                      say(more, {std::to_string(src.problem_count() - shown)}).c_str());
    for (const auto &[line, seems] : verdict.lines) {
        // A text mostly in UTF-8, with lines pasted from elsewhere.
        plat::uprintf(
            o.err, "%s:%llu: %s\n", shown_name.c_str(), static_cast<unsigned long long>(line),
            (rules::single_byte(seems) ? say(line_looks, {rules::name_of(seems)}) : say(line_not, {})).c_str());
    }
    if (verdict.no_text)
        plat::uprintf(o.err, "%s: %s\n", shown_name.c_str(), say(no_text, {}).c_str());
    else if (looks == rules::Encoding::too_short)
        plat::uprintf(o.err, "%s: %s\n", shown_name.c_str(), say(too_short, {}).c_str());
    else if (looks == rules::Encoding::utf16le || looks == rules::Encoding::utf16be)
        plat::uprintf(o.err, "%s: %s\n", shown_name.c_str(),
                      say(utf16, {looks == rules::Encoding::utf16le ? "utf-16le" : "utf-16be"}).c_str());
    else if (other && rules::single_byte(verdict.also))
        plat::uprintf(
            o.err, "%s: %s\n", shown_name.c_str(),
            say(looks_like_two, {rules::name_of(looks), rules::name_of(verdict.also), apart(looks, verdict.also)})
                .c_str());
    else if (other)
        plat::uprintf(o.err, "%s: %s\n", shown_name.c_str(), say(looks_like, {rules::name_of(looks)}).c_str());
    return !verdict.no_text;
}

// The warnings of a converted text; returns how many kinds there were,
// or -1 when they could not be written.
int report_warnings(const plat::Reporter &o, const std::string &name, const TextSource &src, const rules::Warnings &w,
                    rules::Voice voice)
{
    static const rules::Phrase latin{"Latin letter(s) converted: the game shows each as the Russian letter on its key",
                                     "латинские буквы преобразованы: игра покажет каждую как русскую букву той же"
                                     " клавиши"},
        spaces{"space(s) of another width (U+2002 to U+200A, U+202F, U+205F) made plain spaces",
               "пробелы другой ширины (U+2002–U+200A, U+202F, U+205F) стали обычными"},
        soft_hyphens{"soft hyphen(s) (U+00AD) dropped", "мягкие переносы (U+00AD) отброшены"},
        zero_width{"zero-width character(s) (U+200B to U+200D, U+2060) dropped",
                   "знаки нулевой ширины (U+200B–U+200D, U+2060) отброшены"},
        marks{"byte order mark(s) (U+FEFF) inside the text dropped",
              "метки порядка байтов (U+FEFF) внутри текста отброшены"},
        stress{"stress mark(s) (U+0301) dropped", "знаки ударения (U+0301) отброшены"},
        eof_mark{"DOS end-of-file mark(s) (0x1A) at the end dropped", "метки конца файла DOS (0x1A) в конце отброшены"};
    const Fallbacks &f = src.fallbacks();
    const struct {
        const rules::Tally &tally;
        const rules::Phrase &what;
    } kinds[] = {
        {f.latin, latin}, {f.spaces, spaces}, {f.soft_hyphens, soft_hyphens}, {f.zero_width, zero_width},
        {f.marks, marks}, {f.stress, stress}, {f.eof_mark, eof_mark},
    };
    int n = 0, bad = 0;
    for (const auto &k : kinds)
        if (k.tally.count > 0) {
            bad |= rules::warn(o.err, name.c_str(), k.tally, k.what, voice);
            ++n;
        }
    int rules_kinds = rules::report_warnings(o.err, name.c_str(), w, voice);
    return bad || rules_kinds < 0 ? -1 : n + rules_kinds;
}

// Copies the whole of from to to; false when either failed.
bool copy(std::FILE *from, std::FILE *to)
{
    unsigned char buf[1 << 14];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, from)) > 0)
        if (std::fwrite(buf, 1, n, to) != n)
            return false;
    return !std::ferror(from);
}

} // namespace

int convert_stream(const plat::Reporter &o, std::FILE *inp, const std::string &in_name, std::FILE *sink,
                   const std::string &sink_name, const MktextOptions &opt, bool check,
                   const std::function<rules::Verdict()> &guess)
{
    Decoder dec(inp, opt.from);
    dec.count_columns(opt.columns == 1   ? Decoder::Columns::chars
                      : opt.columns == 2 ? Decoder::Columns::bytes
                                         : Decoder::Columns::display);
    TextSource src(dec);
    src.write_behind(sink);
    rules::Warnings warnings;
    rules::Conv conv = rules::convert_by_byte(src, sink, warnings);
    if (conv == rules::Conv::read_error)
        return o.io(mktext_read_error, in_name, "read error; nothing was written");
    if (conv == rules::Conv::write_error)
        return o.io(mktext_write_error, sink_name, "write error; nothing was written");
    // The warnings of what is no text would only bury what it is.
    const bool no_text = src.problem_count() > 0 && !report_problems(o, in_name, src, dec.encoding(), opt, guess);
    int kinds = no_text ? 0 : report_warnings(o, in_name, src, warnings, opt.voice);
    if (kinds < 0)
        return mktext_console_error;
    static const rules::Phrase problems{"%1 problem(s)%2", "замечаний: %1%2"},
        strict{"--strict: %1 kind(s) of warning%2", "строго: видов предупреждений: %1%2",
               "strict: %1 kind(s) of warning%2"},
        nothing_written{"; nothing was written", "; ничего не записано"};
    const rules::Words nothing = check ? rules::Words("") : rules::words(nothing_written);
    if (src.problem_count() > 0)
        return o.fail(mktext_refused, in_name,
                      rules::say(opt.voice, problems, {std::to_string(src.problem_count()), nothing}));
    if (opt.strict && kinds > 0)
        return o.fail(mktext_refused, in_name, rules::say(opt.voice, strict, {std::to_string(kinds), nothing}));
    return mktext_ok;
}

int check_named_encoding(const plat::Reporter &o, const std::string &name, const MktextOptions &opt,
                         const unsigned char *head, std::size_t n)
{
    static const rules::Phrase other{"this looks like %1, not %2; nothing was written: use --from %3, or"
                                     " --force-encoding to take it as %2",
                                     "похоже на %1, а не на %2: выберите %1 в списке «Кодировка файла»",
                                     "this looks like %1, not %2; choose %1 under \"File encoding\""},
        maybe{"warning: this may be %1 rather than %2; check the result with mktext --show, or give --force-encoding",
              "предупреждение: возможно, это %1, а не %2; проверьте текст в «Как покажет игра»",
              "warning: this may be %1 rather than %2; check the text under \"As the game shows it\""};
    if (!rules::single_byte(opt.from) || opt.force_encoding)
        return mktext_ok;
    rules::Doubt d = rules::doubt_named(opt.from, head, n);
    if (d.looks == rules::Encoding::unknown)
        d.looks = rules::rival(opt.from, head, n); // two stay possible: a doubt, not a verdict
    if (d.looks == rules::Encoding::unknown)
        return mktext_ok;
    const std::string named = rules::name_of(opt.from), looks = rules::name_of(d.looks);
    if (d.sure)
        return o.fail(mktext_refused, name,
                      rules::say(opt.voice, other,
                                 {looks, named, d.looks == rules::Encoding::utf8 ? std::string("utf-8") : looks}));
    if (o.err)
        plat::uprintf(o.err, "%s: %s\n", plat::shown(name).c_str(),
                      rules::say(opt.voice, maybe, {looks, named}).c_str());
    return mktext_ok;
}

namespace {

// Converts in_name into out_name ("-": standard input and output); with
// out_name empty, only checks.
int convert_file(const plat::Reporter &o, const std::string &in_name, const std::string &out_name,
                 const MktextOptions &opt)
{
    const bool from_stdin = in_name == "-", to_stdout = out_name == "-", check = out_name.empty();
    if (from_stdin && plat::was_closed(0))
        return o.fail(mktext_no_input, "standard input", "is closed: there is no text to read");
    if (to_stdout && plat::was_closed(1))
        return o.fail(mktext_write_error, "standard output", "is closed; nothing was written");
    if (from_stdin)
        plat::binary_mode(stdin);
    plat::Input in_file(from_stdin ? plat::scratch_file() : plat::open_read(in_name));
    std::FILE *inp = in_file.get();
    if (!inp)
        return from_stdin ? o.io(mktext_write_error, "standard input", "no temporary file")
                          : o.io(mktext_no_input, in_name, "cannot open");
    // Standard input, kept whole in a file of its own: its first 64 KiB
    // tell its encoding, as a named file's do.
    std::vector<unsigned char> sample;
    if (from_stdin) {
        unsigned char buf[1 << 15];
        bool ok = true;
        for (std::size_t n; ok && (n = std::fread(buf, 1, sizeof buf, stdin)) > 0;) {
            ok = std::fwrite(buf, 1, n, inp) == n;
            if (sample.size() < (1u << 16))
                sample.insert(sample.end(), buf, buf + std::min(n, (std::size_t{1} << 16) - sample.size()));
        }
        if (std::ferror(stdin) || !ok || std::fflush(inp) != 0 || plat::seek_to(inp, 0) != 0) {
            return std::ferror(stdin) ? o.io(mktext_read_error, "standard input", "read error; nothing was written")
                                      : o.io(mktext_write_error, "standard input", "no room to hold it");
        }
    }
    // The stream's buffer, which outlives the stream: glibc gives a
    // buffer of its own choosing only its own size (a few KiB).
    std::unique_ptr<char[]> sink_buffer;
    plat::NewFile out(check || to_stdout ? "" : out_name);
    std::FILE *sink = nullptr;
    if (check || to_stdout) {
        // A check writes nothing; standard output gets the text only once
        // the whole of it is found sound, so it is held until then.
        sink = check ? plat::null_sink() : plat::scratch_file();
        if (!sink) {
            return o.io(mktext_write_error, to_stdout ? "standard output" : in_name, "no temporary file");
        }
    } else {
        // Putting OUT in place would replace the translator's own text.
        if (plat::same_file(plat::file_id(inp), plat::file_id(out_name))) {
            return o.fail(mktext_same_file, out_name,
                          "is the input file; nothing was written: give the game text a name of its own");
        }
        const char *why = nullptr;
        if (plat::Existing old = opt.force ? plat::Existing::none_or_game
                                           : rules::existing_output(out_name, from_stdin ? "" : in_name, &why);
            old != plat::Existing::none_or_game) {
            if (old == plat::Existing::unreadable)
                return o.io(mktext_write_error, out_name, "cannot be read, to see what it holds");
            // Such as the second of two texts, in mktext *.txt, or the
            // English text translated from.
            return o.fail(mktext_write_error, out_name,
                          std::string("looks like a text, not a game text: ") + why +
                              "; nothing was written (delete it first to replace it, or use --force)");
        }
        if (!(sink = out.open())) {
            return o.fail(mktext_write_error, out_name, "cannot be written: " + out.why());
        }
        // A write a byte at a time into the stream, and to the file 64 KiB
        // at once rather than the stream's own few KiB.
        constexpr std::size_t sink_size = std::size_t{1} << 16;
        sink_buffer = std::make_unique<char[]>(sink_size);
        std::setvbuf(sink, sink_buffer.get(), _IOFBF, sink_size);
    }
    // A named code page that the text plainly is not gives a wrong text
    // with no refused byte (every byte from 0xC0 is a letter in both
    // windows-1251 and KOI8-R): the recogniser checks the user's word.
    const bool code_page = rules::single_byte(opt.from);
    if (code_page && !opt.force_encoding && (from_stdin || plat::file_id(inp).regular)) {
        // The first 64 KiB, read by position: the conversion reads the
        // stream from its start.
        std::vector<unsigned char> head = sample;
        std::int64_t n = static_cast<std::int64_t>(head.size());
        if (!from_stdin) {
            head.resize(1 << 16);
            n = plat::read_at(inp, 0, head.data(), head.size());
        }
        if (n < 0 || plat::seek_to(inp, 0) != 0) {
            return o.io(mktext_read_error, in_name, "read error; nothing was written");
        }
        if (check_named_encoding(o, in_name, opt, head.data(), static_cast<std::size_t>(n)) != mktext_ok) {
            return mktext_refused;
        }
    }
    std::function<rules::Verdict()> guess = [&] {
        rules::Verdict v;
        if (from_stdin)
            v = rules::judge(sample.data(), sample.size());
        else
            rules::judge_file(in_name, v);
        return v;
    };
    int status =
        convert_stream(o, inp, in_name, sink, check || to_stdout ? "temporary file" : out_name, opt, check, guess);
    if (!in_file.close() && status == mktext_ok)
        status = o.io(mktext_read_error, in_name, "read error; nothing was written");
    if (status == mktext_ok && to_stdout) {
        plat::binary_mode(o.out);
        // Flushed here: a full disk behind standard output is the
        // output's failure, not the messages'.
        if (std::fflush(sink) != 0 || std::fseek(sink, 0, SEEK_SET) != 0 || !copy(sink, o.out) ||
            std::fflush(o.out) != 0 || std::ferror(o.out))
            status = o.io(mktext_write_error, "standard output", "write error");
    } else if (status == mktext_ok && !check && out.commit() != 0) {
        status = o.io(mktext_write_error, out_name, "write error; nothing was written");
    }
    if (check || to_stdout)
        std::fclose(sink);
    return status; // out's destructor removes what was not put in place
}

// A name in ASCII lower case, for telling names one on a file system
// that ignores case.
std::string folded(std::string name)
{
    for (char &c : name)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return name;
}

// DIR/FILE.dat for FILE: its extension replaced.
std::string dat_name(const std::string &dir, const std::string &file)
{
    std::size_t slash = file.find_last_of("/\\");
    std::string base = slash == std::string::npos ? file : file.substr(slash + 1);
    std::size_t dot = base.rfind('.');
    if (dot != std::string::npos && dot > 0)
        base.resize(dot);
    return dir + "/" + base + ".dat";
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

// The one table, made at first use.
const Shown &shown_table()
{
    static const Shown table = make_shown();
    return table;
}

} // namespace

std::string shown_text(const unsigned char *game, std::size_t n)
{
    const Shown &shown = shown_table();
    std::string text;
    for (std::size_t i = 0; i < n; ++i)
        text += shown.of[game[i]];
    return text;
}

namespace {

// Whether the start of a file is plainly a source text, not a game
// text: a byte order mark, a CR (the rules leave none), or valid UTF-8
// with Cyrillic letters. A game text's own bytes above its codes are
// shown as they stand.
bool plainly_source(const unsigned char *b, std::size_t n)
{
    return (n >= 3 && b[0] == 0xEF && b[1] == 0xBB && b[2] == 0xBF) ||
           (n >= 2 && ((b[0] == 0xFF && b[1] == 0xFE) || (b[0] == 0xFE && b[1] == 0xFF))) ||
           std::memchr(b, '\r', n) != nullptr || rules::russian_utf8(b, n);
}

int show(const plat::Reporter &o, const std::string &name)
{
    const bool from_stdin = name == "-";
    if (from_stdin && plat::was_closed(0))
        return o.fail(mktext_no_input, "standard input", "is closed: there is no game text to read");
    if (plat::was_closed(1))
        return o.fail(mktext_console_error, "standard output", "is closed: --show has nowhere to show the text");
    if (from_stdin)
        plat::binary_mode(stdin);
    std::FILE *inp = from_stdin ? stdin : plat::open_read(name);
    if (!inp)
        return o.io(mktext_no_input, name, "cannot open");
    const Shown &shown = shown_table();
    std::string text;
    int bad = 0;
    // The first 64 KiB tell a source text before a byte is shown.
    std::vector<unsigned char> look(1 << 16);
    std::size_t got = std::fread(look.data(), 1, look.size(), inp);
    int status = std::ferror(inp) ? o.io(mktext_read_error, name, "read error") : mktext_ok;
    if (status == mktext_ok && plainly_source(look.data(), got)) {
        if (!from_stdin)
            plat::close_quietly(inp);
        return o.fail(mktext_refused, name,
                      "looks like a source text, not a game text (a byte order mark, a CR, or UTF-8 with Cyrillic);"
                      " --show shows game texts: convert it first (mktext " +
                          name + " OUT.dat)");
    }
    int last = got > 0 ? look[got - 1] : EOF; // the text's last byte
    for (std::size_t i = 0; i < got; ++i)
        text += shown.of[look[i]];
    for (int c; status == mktext_ok && (c = plat::getb(inp)) != EOF;) {
        text += shown.of[c];
        last = c;
        if (text.size() >= 4096) {
            bad |= plat::write_utf8(o.out, text);
            text.clear();
        }
    }
    if (status == mktext_ok && std::ferror(inp))
        status = o.io(mktext_read_error, name, "read error");
    if (std::fclose(inp) != 0 && status == mktext_ok)
        status = o.io(mktext_read_error, name, "read error");
    // On a terminal the shell's prompt then starts a line of its own; a
    // file or a pipe gets the text's own bytes alone.
    if (status == mktext_ok && last != EOF && last != 0x0A && last != 0x00 && plat::is_terminal(o.out))
        text += "\n";
    bad |= plat::write_utf8(o.out, text);
    return status != mktext_ok ? status : bad ? mktext_console_error : mktext_ok;
}

} // namespace

int mktext_run(int argc, char **argv, std::FILE *out, std::FILE *err)
{
    const plat::Reporter o{"mktext", out, err, usage_text, mktext_usage};
    if (plat::Asked asked = plat::asked(argc, argv); asked != plat::Asked::nothing)
        return o.finish(o.answer(asked, argv[1], help_text), mktext_console_error);
    std::vector<std::string> args(argv + 1, argv + argc);
    MktextOptions opt;
    std::size_t i = 0;
    std::string mode, dir;
    for (; i < args.size(); ++i) {
        const std::string &a = args[i];
        if (a == "--strict") {
            opt.strict = true;
        } else if (a == "--force") {
            opt.force = true;
        } else if (a == "--force-encoding") {
            opt.force_encoding = true;
        } else if (a.rfind("--column-unit=", 0) == 0) {
            std::string unit = a.substr(14);
            if (unit != "display" && unit != "char" && unit != "byte")
                return o.finish(o.usage("--column-unit takes display, char or byte"), mktext_console_error);
            opt.columns = unit == "display" ? 0 : unit == "char" ? 1 : 2;
        } else if (a == "--from") {
            if (i + 1 == args.size())
                return o.finish(o.usage(std::string("--from takes an encoding: ") + rules::from_names),
                                mktext_console_error);
            opt.from = rules::encoding_named(args[++i]);
            if (!rules::text_encoding(opt.from))
                return o.finish(o.usage("unknown encoding " + args[i] + "; --from takes " + rules::from_names),
                                mktext_console_error);
        } else if (a == "--check" || a == "--show") {
            mode = a;
        } else if (a == "-d") {
            if (i + 1 == args.size())
                return o.finish(o.usage("-d takes a folder"), mktext_console_error);
            mode = a;
            dir = args[++i];
        } else if (a == "--") {
            ++i;
            break;
        } else if (a.size() > 1 && a[0] == '-') {
            return o.finish(o.usage("unknown option " + a), mktext_console_error);
        } else {
            break;
        }
    }
    std::vector<std::string> files(args.begin() + static_cast<std::ptrdiff_t>(i), args.end());
    // An empty name names nothing: never standard input, a check, or "/".
    if ((mode == "-d" && dir.empty()) || std::find(files.begin(), files.end(), "") != files.end())
        return o.finish(o.usage("an empty file or folder name"), mktext_console_error);
    int status = mktext_ok;
    if (mode == "--show") {
        status = files.size() == 1 ? show(o, files[0]) : o.usage("--show takes one game text");
    } else if (mode == "--check" || mode == "-d") {
        if (files.empty())
            status = o.usage(mode + " takes at least one file");
        // Before anything is written: with -d, standard input has no name
        // to take, and two inputs of one name would write one output.
        for (std::size_t n = 0; mode == "-d" && n < files.size() && status == mktext_ok; ++n) {
            if (files[n] == "-")
                status = o.usage("-d takes named files; standard input has no name for its output");
            for (std::size_t k = 0; k < n && status == mktext_ok; ++k)
                if (folded(dat_name(dir, files[k])) ==
                    folded(dat_name(dir, files[n]))) // one file where case is not told
                    status = o.fail(mktext_usage, files[n],
                                    "and " + files[k] + " would both be written to " + dat_name(dir, files[n]) +
                                        "; nothing was written: convert them into different folders");
        }
        for (std::size_t n = 0; n < files.size() && status != mktext_usage; ++n) // every file, whatever the last did
            status = std::max(status, convert_file(o, files[n], mode == "-d" ? dat_name(dir, files[n]) : "", opt));
    } else {
        status = files.size() == 2 ? convert_file(o, files[0], files[1], opt) : o.usage("expected IN OUT");
    }
    return o.finish(status, mktext_console_error);
}
