// mktext, as a translator uses it: UTF-8 texts in several styles, each
// converted byte for byte as txtconv converts its code page 866 CR LF
// form, made here independently (the C library's iconv); refusals that
// write nothing; the game text shown back.
#include "harness.h"

#include <cstring>
#include <filesystem>
#include <gtest/gtest.h>
#include <optional>
#include <tuple>

namespace fs = std::filesystem;
using kit::Bytes;
using namespace std::string_literals;
using kit::hex;

namespace {

void replace_all(std::string &s, const std::string &from, const std::string &to)
{
    for (std::size_t at = 0; (at = s.find(from, at)) != std::string::npos; at += to.size())
        s.replace(at, from.size(), to);
}

// The code page 866 CR LF form of a UTF-8 text, as the README describes
// it; nothing when the game cannot carry one of its characters.
std::optional<Bytes> reference_form(std::string text)
{
    if (text.rfind("\xEF\xBB\xBF", 0) == 0)
        text.erase(0, 3);
    for (const char *q : {"«", "»", "„", "“", "”"})
        replace_all(text, q, "\"");
    for (const char *q : {"‘", "’", "‚"})
        replace_all(text, q, "'");
    for (const char *d : {"–", "—", "−", "‐", "‑"})
        replace_all(text, d, "-");
    replace_all(text, "…", "...");
    std::string lines;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r' || text[i] == '\n') {
            lines += "\r\n";
            if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')
                ++i;
        } else {
            lines += text[i];
        }
    }
    Bytes form;
    try {
        form = kit::cp866(lines);
    } catch (const std::exception &) {
        return std::nullopt;
    }
    for (char ch : form) {
        auto b = static_cast<unsigned char>(ch);
        bool letter = (b >= 0x80 && b <= 0xAF) || (b >= 0xE0 && b <= 0xF1) || b == 0xFF;
        if (b >= 0x80 && !letter)
            return std::nullopt;
    }
    return form;
}

struct Dir : kit::Scratch {
    kit::Run mktext(const std::vector<std::string> &args) const { return kit::run(kit::program("mktext"), args, path); }
    std::vector<std::string> names() const { return kit::names(path); }
};

// mktext's output for text, and txtconv's for its reference form; or
// the refusal, when the reference finds a character the game lacks.
void expect_as_txtconv(const std::string &name, const std::string &text)
{
    SCOPED_TRACE(name);
    Dir d;
    kit::write_file(d / "in.txt", text);
    kit::Run r = d.mktext({"in.txt", "out.dat"});
    std::optional<Bytes> form = reference_form(text);
    if (!form) {
        EXPECT_EQ(r.status, 3) << r.err;
        EXPECT_FALSE(kit::exists(d / "out.dat"));
        return;
    }
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "");
    kit::write_file(d / "form.txt", *form);
    ASSERT_EQ(kit::run(kit::program("txtconv"), {"form.txt", "form.dat"}, d.path).status, 0);
    EXPECT_EQ(kit::read_file(d / "out.dat"), kit::read_file(d / "form.dat"));
}

struct Style {
    const char *name;
    std::string text;
};
void PrintTo(const Style &s, std::ostream *os) { *os << s.name; }

class Styles : public testing::TestWithParam<Style> {};

TEST_P(Styles, ConvertAsTxtconvConvertsTheirCodePage866Form) { expect_as_txtconv(GetParam().name, GetParam().text); }

INSTANTIATE_TEST_SUITE_P(
    Table, Styles,
    testing::Values(
        Style{"LinuxLineEndsAndTypography",
              "Глава 1\n\n«Ёлки-палки», — сказал пилот… «Пришельцы!»\n‘Щит’ держится – пока.\nЦена − 5 кредитов.\n"},
        Style{"WindowsWithByteOrderMark",
              "\xEF\xBB\xBFБриф: ЖХЪЭЮ жхъэю бб\r\nВторая строка[\r\n\r\n\f\r\nСтраница 2\r\n"},
        Style{"OldMacLineEndsAndNoLastLineEnd", "Первая\rВторая\r\rТретья без конца строки"},
        Style{"MarkersAndNoBreakSpaces", "Имя_игрока ]Очки: 100\u00A0000[\nИтог:\u00A0всё.\n"},
        Style{"LatinLettersAndDigits", "Корабль USS Enterprise, сектор 7G.\n"}, Style{"Empty", ""},
        Style{"OnlyMarkers", "_]["}, Style{"OnlyAByteOrderMark", "\xEF\xBB\xBF"}, Style{"OnlyALineEnd", "\n"},
        Style{"RefusedEuro", "Цена 5 €\n"}),
    testing::PrintToStringParamName());

// Real Russian texts: translations of free software that Debian puts on
// the machine (man pages), where present.
TEST(Mktext, RealTranslationsConvertAsTxtconvConvertsThem)
{
    std::vector<std::string> pages;
    std::error_code ec;
    for (const auto &e : fs::directory_iterator("/usr/share/man/ru/man1", ec))
        if (e.path().extension() == ".gz" && pages.size() < 8)
            pages.push_back(e.path().string());
    if (pages.empty())
        GTEST_SKIP() << "no Russian man pages on this machine";
    for (const auto &page : pages) {
        std::FILE *z = popen(("gzip -dc '" + page + "'").c_str(), "r");
        ASSERT_NE(z, nullptr);
        std::string text;
        for (int c; (c = std::fgetc(z)) != EOF;)
            text += static_cast<char>(c);
        ASSERT_EQ(pclose(z), 0) << page;
        expect_as_txtconv(page, text);
    }
}

struct Refused {
    const char *name;
    Bytes in;
    const char *problems; // the lines before the count
    int count;
};
void PrintTo(const Refused &c, std::ostream *os) { *os << c.name; }

class Refusals : public testing::TestWithParam<Refused> {};

// Strict, never lossy: every character or byte that cannot be carried is
// named where it stands, and the old output stays as it was.
TEST_P(Refusals, NameEachAndWriteNothing)
{
    const Refused &c = GetParam();
    Dir d;
    kit::write_file(d / "in.txt", c.in);
    kit::write_file(d / "out.dat", "old");
    kit::Run r = d.mktext({"in.txt", "out.dat"});
    EXPECT_EQ(r.status, 3);
    EXPECT_EQ(r.err, kit::as_printed(std::string(c.problems) + "mktext: in.txt: " + std::to_string(c.count) +
                                     " problem(s); nothing was written\n"));
    EXPECT_EQ(kit::read_file(d / "out.dat"), "old");
    EXPECT_EQ(d.names(), (std::vector<std::string>{"in.txt", "out.dat"})) << "no temporary file left";
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Table, Refusals,
    testing::Values(
        Refused{"Euro", "Цена: 5 €", "in.txt:1:9: U+20AC (€) has no code in the game's text\n", 1},
        Refused{"NumeroAndBoxDrawingAllAtOnce", "ок\n№ 5\r\n\r\n═══ 20°",
                "in.txt:2:1: U+2116 (№) has no code in the game's text\n"
                "in.txt:4:1: U+2550 (═) has no code in the game's text\n"
                "in.txt:4:2: U+2550 (═) has no code in the game's text\n"
                "in.txt:4:3: U+2550 (═) has no code in the game's text\n"
                "in.txt:4:7: U+00B0 (°) has no code in the game's text\n", 5},
        Refused{"AccentedLatin", "café", "in.txt:1:4: U+00E9 (é) has no code in the game's text\n"
                "in.txt:1:1: warning: 3 Latin letter(s) converted: the game shows each as the Russian letter on its key"
                " (the first of them here)\n"
                "in.txt:1:2: warning: Latin letter(s) converted: the game shows each as the Russian letter on its key (here too)\n"
                "in.txt:1:3: warning: Latin letter(s) converted: the game shows each as the Russian letter on its key (here too)\n", 1},
        Refused{"Chinese", "язык 中文", "in.txt:1:6: U+4E2D (中) has no code in the game's text\n"
                                       "in.txt:1:8: U+6587 (文) has no code in the game's text\n", 2},
        // Controls, invisible and combining characters by name, never raw.
        Refused{"ControlsAndMarks", "ф\xC2\x85ы\x1B" "21м"s + '\0' + "и\xCC\x86\xE2\x80\x8E",
                "in.txt:1:2: U+0085 (a control character) has no code in the game's text\n"
                "in.txt:1:4: U+001B ESCAPE has no code in the game's text\n"
                "in.txt:1:8: U+0000 NULL has no code in the game's text\n"
                "in.txt:1:10: U+0306 COMBINING BREVE has no code in the game's text\n"
                "in.txt:1:10: U+200E LEFT-TO-RIGHT MARK has no code in the game's text\n", 5},
        Refused{"EndOfFileMarkNotLast", "а\x1A" "б", "in.txt:1:2: U+001A SUBSTITUTE has no code in the game's text\n", 1},
        Refused{"LoneContinuation", "аб\x80", "in.txt:1:3: the byte 0x80 does not start a UTF-8 character\n", 1},
        Refused{"Overlong", "\xC0\xAF", "in.txt:1:1: the byte 0xC0 does not start a UTF-8 character\n"
                                       "in.txt:1:2: the byte 0xAF does not start a UTF-8 character\n", 2},
        Refused{"CutShortAtTheEnd", "да\n\xD0", "in.txt:2:1: the UTF-8 character that starts with the byte 0xD0 is cut short\n", 1},
        Refused{"CutShortInside", "\xE4" "ы", "in.txt:1:1: the UTF-8 character that starts with the byte 0xE4 is cut short\n", 1},
        Refused{"Surrogate", "\xED\xA0\x80", "in.txt:1:1: the byte 0xED does not start a UTF-8 character\n", 1}),
    testing::PrintToStringParamName());
// clang-format on

TEST(Mktext, WarnsOnceForLatinLettersAndForBrackets)
{
    Dir d;
    kit::write_file(d / "in.txt", "Ваш корабль:\nUSS Ворон, класс [крейсер]\n");
    kit::Run r = d.mktext({"in.txt", "out.dat"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err,
              "in.txt:2:1: warning: 3 Latin letter(s) converted: the game shows each as the Russian letter on "
              "its key (the first of them here)\n"
              "in.txt:2:2: warning: Latin letter(s) converted: the game shows each as the Russian letter on its key "
              "(here too)\n"
              "in.txt:2:3: warning: Latin letter(s) converted: the game shows each as the Russian letter on its key "
              "(here too)\n"
              "in.txt:2:18: warning: 1 '[' not at the end of a line: the two characters behind each were dropped "
              "(the first of them here)\n");
    EXPECT_TRUE(kit::exists(d / "out.dat"));
}

TEST(Mktext, ShowPrintsWhatTheGameShows)
{
    Dir d;
    // Every letter code, the markers, a page break and bytes as they stand.
    kit::write_file(d / "game.dat", Bytes("Ghbdtn") + hex("80 81 82 83 84 85 86 87 88 89 8A 8B") + " 1,5!" +
                                        hex("0A 09 02 00") + "Z" + hex("FE"));
    kit::Run r = d.mktext({"--show", "game.dat"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "ПриветбБжЖхХъЪэЭюЮ 1,5!\n\t_\n\f\nЯ" + hex("FE"));
}

TEST(Mktext, ShowsBackWhatItMade)
{
    Dir d;
    kit::write_file(d / "in.txt", "Смерть пришельцам![\nКонец\n\f\nЁж\n");
    ASSERT_EQ(d.mktext({"in.txt", "out.dat"}).status, 0);
    EXPECT_EQ(d.mktext({"--show", "out.dat"}).out, "Смерть пришельцам!\nКонец\n\f\nЕж \n");
}

struct Line {
    const char *name;
    std::vector<std::string> args;
    int status;
    const char *err_starts;
};
void PrintTo(const Line &c, std::ostream *os) { *os << c.name; }

class CommandLine : public testing::TestWithParam<Line> {};

TEST_P(CommandLine, AnswersAsDocumented)
{
    const Line &c = GetParam();
    Dir d;
    kit::write_file(d / "in.txt", "текст\n");
    kit::write_file(d / "in2.txt", "второй текст\n");
    kit::Run r = d.mktext(c.args);
    EXPECT_EQ(kit::read_file(d / "in2.txt"), "второй текст\n");
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.err.substr(0, std::strlen(c.err_starts)), c.err_starts);
}

INSTANTIATE_TEST_SUITE_P(
    Table, CommandLine,
    testing::Values(
        Line{"MissingInput", {"none.txt", "out.dat"}, 2, "mktext: none.txt: cannot open: "},
        Line{"MissingGameText", {"--show", "none.dat"}, 2, "mktext: none.dat: cannot open: "},
        Line{"OutputIsTheInput",
             {"in.txt", "./in.txt"},
             6,
             "mktext: ./in.txt: is the input file; nothing was written: give the game text a name of its own\n"},
        Line{"OutputInAMissingFolder", {"in.txt", "no/out.dat"}, 5, "mktext: no/out.dat: cannot be written: "},
        // mktext *.txt with two texts: the second is a source, kept.
        Line{"OutputHoldingAText",
             {"in.txt", "in2.txt"},
             5,
             "mktext: in2.txt: looks like a text, not a game text: it has the input's own extension; nothing was "
             "written (delete it first to replace it, or use --force)\n"}),
    testing::PrintToStringParamName());

TEST(Mktext, CyrillicFileNamesAndAnExistingOutputReplaced)
{
    Dir d;
    kit::write_file(d / "глава1.txt", "Привет\n");
    kit::write_file(d / "глава1.dat", "a much longer old game text");
    kit::Run r = d.mktext({"глава1.txt", "глава1.dat"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(kit::read_file(d / "глава1.dat"), hex("47 68 62 64 74 6E 20 0A"));
    r = d.mktext({"нет.txt", "x.dat"});
    EXPECT_EQ(r.err.rfind(kit::as_printed("mktext: нет.txt: cannot open: "), 0), 0u) << r.err;
}

} // namespace

namespace {

// What a text becomes: mktext's game text of text against txtconv's of
// form, a code page 866 text written out by hand, with the warnings.
struct Kept {
    const char *name;
    std::string text;
    std::string form; // UTF-8 here; the test turns it into code page 866
    std::string err;
};
void PrintTo(const Kept &k, std::ostream *os) { *os << k.name; }

class Keeps : public testing::TestWithParam<Kept> {};

TEST_P(Keeps, EveryCharacterTheGameCanShow)
{
    const Kept &k = GetParam();
    Dir d;
    kit::write_file(d / "in.txt", k.text);
    kit::Run r = d.mktext({"in.txt", "out.dat"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, k.err);
    kit::write_file(d / "form.txt", kit::cp866(k.form));
    ASSERT_EQ(kit::run(kit::program("txtconv"), {"form.txt", "form.dat"}, d.path).status, 0);
    EXPECT_EQ(kit::read_file(d / "out.dat"), kit::read_file(d / "form.dat"));
}

const std::string dropped = " (the first of them here)\n";

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Table, Keeps,
    testing::Values(
        // A page break as exported documents put it, before its page's text.
        Kept{"PageBreakWithTextBehind", "Глава 1\n\fСтр. 2\n", "Глава 1\r\n\f\r\nСтр. 2\r\n", ""},
        Kept{"PageBreakInsideALine", "конец\fначало", "конец\r\n\f\r\nначало", ""},
        Kept{"PageBreaksInARow", "а\n\f\f\nб", "а\r\n\f\r\n\r\n\f\r\nб", ""},
        Kept{"BracketBeforeBlanks", "Строка[ \t \nДальше\n", "Строка[\r\nДальше\r\n", ""},
        Kept{"BracketBeforeBlanksAtTheEnd", "Конец[  ", "Конец[", ""},
        Kept{"EndOfFileMarkOfDos", "Текст.\r\n\x1A", "Текст.\r\n",
             "in.txt:2:1: warning: 1 DOS end-of-file mark(s) (0x1A) at the end dropped" + dropped},
        // What word processors put in, which the game loses nothing without.
        Kept{"InvisibleCharacters",
             "100\u2009000\u202Fр. пере\u00ADнос сло\u200Bво\u2060, уда\u0301рение, конец\uFEFFфайла",
             "100 000 р. перенос слово, ударение, конецфайла",
             "in.txt:1:4: warning: 2 space(s) of another width (U+2002 to U+200A, U+202F, U+205F) made plain spaces" + dropped +
             "in.txt:1:8: warning: space(s) of another width (U+2002 to U+200A, U+202F, U+205F) made plain spaces (here too)\n"
             "in.txt:1:16: warning: 1 soft hyphen(s) (U+00AD) dropped" + dropped +
             "in.txt:1:24: warning: 2 zero-width character(s) (U+200B to U+200D, U+2060) dropped" + dropped +
             "in.txt:1:26: warning: zero-width character(s) (U+200B to U+200D, U+2060) dropped (here too)\n" +
             "in.txt:1:43: warning: 1 byte order mark(s) (U+FEFF) inside the text dropped" + dropped +
             "in.txt:1:31: warning: 1 stress mark(s) (U+0301) dropped" + dropped}),
    testing::PrintToStringParamName());
// clang-format on

// The encodings translators save in, on real texts: each converts to the
// very game text that its UTF-8 form does.
TEST(Mktext, ReadsUtf16AndTheCodePagesNamed)
{
    auto pages = kit::russian_man_pages(3);
    if (pages.empty())
        GTEST_SKIP() << "no Russian man pages on this machine";
    for (const std::string &page : pages) {
        // What all of them can hold: the letters, ASCII, line ends.
        std::string text;
        for (std::size_t i = 0; i < page.size(); ++i) {
            auto c = static_cast<unsigned char>(page[i]);
            if (c == 0xD0 || c == 0xD1) {
                std::string ch = page.substr(i, 2);
                if (ch != "ё" && ch != "Ё" && kit::cp866(ch).size() == 1)
                    text += ch;
                ++i;
            } else if ((c >= 0x20 && c < 0x7F && c != '[') || c == '\n') {
                text += static_cast<char>(c);
            }
        }
        Dir d;
        kit::write_file(d / "utf8.txt", text);
        ASSERT_EQ(d.mktext({"utf8.txt", "utf8.dat"}).status, 0);
        const Bytes want = kit::read_file(d / "utf8.dat");
        for (auto [file, bytes, from] :
             {std::tuple{"le.txt", kit::encoded("\uFEFF" + text, "UTF-16LE"), ""},
              std::tuple{"be.txt", kit::encoded("\uFEFF" + text, "UTF-16BE"), ""},
              std::tuple{"le-bare.txt", kit::encoded(text, "UTF-16LE"), "utf-16le"},
              std::tuple{"be-bare.txt", kit::encoded(text, "UTF-16BE"), "UTF-16BE"},
              std::tuple{"le-marked.txt", kit::encoded("\uFEFF" + text, "UTF-16LE"), "utf-16le"},
              std::tuple{"1251.txt", kit::encoded(text, "WINDOWS-1251"), "windows-1251"},
              std::tuple{"koi.txt", kit::encoded(text, "KOI8-R"), "KOI8-R"},
              std::tuple{"866.txt", kit::encoded(text, "CP866"), "cp866"}}) {
            kit::write_file(d / file, bytes);
            std::vector<std::string> args;
            if (*from)
                args = {"--from", from};
            args.insert(args.end(), {file, std::string(file) + ".dat"});
            kit::Run r = d.mktext(args);
            EXPECT_EQ(r.status, 0) << file << ": " << r.err;
            EXPECT_EQ(kit::read_file(d / (std::string(file) + ".dat")), want) << file;
        }
        // Without --from, a code page text is refused, saying what it looks like.
        kit::Run r = d.mktext({"1251.txt", "x.dat"});
        EXPECT_EQ(r.status, 3);
        EXPECT_NE(r.err.find("1251.txt: this looks like windows-1251; use --from windows-1251, or save it as UTF-8\n"),
                  Bytes::npos)
            << r.err.substr(0, 300);
        EXPECT_FALSE(kit::exists(d / "x.dat"));
    }
}

TEST(Mktext, ManyRefusalsAreCountedPastAHundred)
{
    Dir d;
    std::string text;
    for (int i = 0; i < 150; ++i)
        text += "№\n";
    kit::write_file(d / "in.txt", text);
    kit::Run r = d.mktext({"in.txt", "out.dat"});
    EXPECT_EQ(r.status, 3);
    EXPECT_NE(
        r.err.find(kit::as_printed("in.txt:100:1: U+2116 (№) has no code in the game's text\nin.txt: and 50 more\n"
                                   "mktext: in.txt: 150 problem(s); nothing was written\n")),
        Bytes::npos)
        << r.err.substr(r.err.size() - 200);
    EXPECT_EQ(r.err.find("in.txt:101:"), Bytes::npos);
}

// Many texts at once: checked without a byte written, or converted into a
// folder, each whole or not at all, going on after a refused one.
TEST(Mktext, ChecksAndConvertsManyTexts)
{
    Dir d;
    kit::write_file(d / "a.txt", "Первый.\n");
    kit::write_file(d / "b.txt", "Цена: 5 €\nи № 2\n");
    kit::write_file(d / "c.txt", "Третий\u00AD.\n");
    kit::Run r = d.mktext({"--check", "a.txt", "b.txt", "c.txt"});
    EXPECT_EQ(r.status, 3);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err,
              kit::as_printed("b.txt:1:9: U+20AC (€) has no code in the game's text\n"
                              "b.txt:2:3: U+2116 (№) has no code in the game's text\n"
                              "mktext: b.txt: 2 problem(s)\n"
                              "c.txt:1:7: warning: 1 soft hyphen(s) (U+00AD) dropped (the first of them here)\n"));
    EXPECT_EQ(d.names(), (std::vector<std::string>{"a.txt", "b.txt", "c.txt"}));
    EXPECT_EQ(d.mktext({"--check", "a.txt", "c.txt"}).status, 0);
    EXPECT_EQ(d.mktext({"--strict", "--check", "a.txt", "c.txt"}).status, 3);

    fs::create_directory(d / "game");
    r = d.mktext({"-d", "game", "a.txt", "b.txt", "c.txt"});
    EXPECT_EQ(r.status, 3);
    EXPECT_EQ(kit::names(d / "game"), (std::vector<std::string>{"a.dat", "c.dat"}));
    EXPECT_EQ(kit::read_file(d / "game/a.dat"), hex("47 74 68 64 73 71 2E 20 0A"));
}

TEST(Mktext, StandardInputAndOutput)
{
    Dir d;
    kit::Run r = kit::run(kit::program("mktext"), {"-", "-"}, d.path, "Первый.\n", true);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, hex("47 74 68 64 73 71 2E 20 0A"));
    r = kit::run(kit::program("mktext"), {"-", "-"}, d.path, "Цена €\n", true);
    EXPECT_EQ(r.status, 3);
    EXPECT_EQ(r.out, "") << "nothing of a refused text goes out";
    EXPECT_TRUE(d.names().empty());
    if (kit::foreign() || !kit::exists("/dev/full"))
        return;
    // A full disk behind standard output is the output's failure.
    kit::write_file(d / "in.txt", "Первый.\n");
    r = kit::run("/bin/sh", {"-c", "exec \"$0\" in.txt - >/dev/full", kit::program("mktext")}, d.path);
    EXPECT_EQ(r.status, 5);
    EXPECT_EQ(r.err, "mktext: standard output: write error: No space left on device\n");
}

TEST(Mktext, StrictRefusesAWarning)
{
    Dir d;
    kit::write_file(d / "in.txt", "USS Ворон\n");
    kit::write_file(d / "out.dat", "old");
    kit::Run r = d.mktext({"--strict", "in.txt", "out.dat"});
    EXPECT_EQ(r.status, 3);
    EXPECT_NE(r.err.find("mktext: in.txt: --strict: 1 kind(s) of warning; nothing was written\n"), Bytes::npos)
        << r.err;
    EXPECT_EQ(kit::read_file(d / "out.dat"), "old");
    EXPECT_EQ(d.mktext({"--from", "latin-9", "in.txt", "out.dat"}).status, 1);
}

} // namespace

namespace {

// The English text translated from, named as OUT by a slip, is never
// replaced: by its CR LF, or, in LF, by the input's own extension; by
// mktext and txtconv alike, unless --force.
TEST(SourceTexts, AnEnglishTextAsOutIsKeptUnlessForced)
{
    const Bytes crlf = "Mission briefing:\r\nALIEN SHIPS AHEAD\r\n", lf = "Mission briefing:\nALIEN SHIPS AHEAD\n";
    for (const char *program : {"mktext", "txtconv"}) {
        for (const Bytes &english : {crlf, lf}) {
            SCOPED_TRACE(std::string(program) + (english == crlf ? ", CR LF" : ", LF"));
            Dir d;
            kit::write_file(d / "a_ru.txt", program[0] == 'm' ? Bytes("Задание\n") : kit::cp866("Задание\r\n"));
            kit::write_file(d / "orig_en.txt", english);
            kit::Run r = kit::run(kit::program(program), {"a_ru.txt", "orig_en.txt"}, d.path);
            EXPECT_NE(r.status, 0);
            EXPECT_NE((r.out + r.err).find("--force"), Bytes::npos) << r.out << r.err;
            EXPECT_EQ(kit::read_file(d / "orig_en.txt"), english);
            r = kit::run(kit::program(program), {"--force", "a_ru.txt", "orig_en.txt"}, d.path);
            EXPECT_EQ(r.status, 0) << r.out << r.err;
            EXPECT_NE(kit::read_file(d / "orig_en.txt"), english);
        }
    }
}

// -d: two inputs of one name, and standard input, are refused before
// anything is written, naming both.
TEST(SourceTexts, DashDRefusesTwoInputsOfOneNameAndStandardInput)
{
    Dir d;
    kit::write_file(d / "ch1/intro.txt", "Глава 1\n");
    kit::write_file(d / "ch2/Intro.txt", "Глава 2\n");
    std::filesystem::create_directory(d / "out");
    kit::Run r = d.mktext({"-d", "out", "ch1/intro.txt", "ch2/Intro.txt"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "mktext: ch2/Intro.txt: and ch1/intro.txt would both be written to out/Intro.dat; nothing was "
                     "written: convert them into different folders\n");
    EXPECT_EQ(kit::names(d / "out"), std::vector<std::string>{});
    r = kit::run(kit::program("mktext"), {"-d", "out", "-"}, d.path, "Глава\n");
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("-d takes named files"), Bytes::npos) << r.err;
    EXPECT_EQ(kit::names(d / "out"), std::vector<std::string>{});
}

// A form feed alone on its line behind a line-end '[' is a page break
// too (0x0A, then 0x00), as is one right behind a '[' inside a line; no
// warning, nothing lost.
TEST(PageBreaks, BehindALineEndBracket)
{
    Dir d;
    const Bytes after = "Дальше\n";
    for (const Bytes &text : {Bytes("Капитан[\n\f\n") + after, Bytes("Капитан[\f") + after}) {
        kit::write_file(d / "in.txt", text);
        kit::Run r = d.mktext({"in.txt", "out.dat"});
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(kit::read_file(d / "out.dat"), kit::hex("52 66 67 62 6E 66 79 0A 00 4C 66 6B 6D 69 74 20 0A"));
    }
}

// --show reads standard input too, and refuses a source text, named or
// piped, rather than showing it as a game text.
// A game text with no final line end ends its line on a terminal, so
// that the shell's prompt starts one of its own; a pipe gets the bytes
// alone, and a text that ends its line gets no second one.
TEST(Show, EndsTheLineOnATerminalOnly)
{
    if (kit::foreign())
        GTEST_SKIP() << "a POSIX pseudo-terminal";
    Dir d;
    kit::write_file(d / "open.dat", "Ghbdtn");
    kit::write_file(d / "closed.dat", "Ghbdtn\n");
    EXPECT_EQ(kit::run_on_terminal(kit::program("mktext"), d.path, "C.UTF-8", "LC_ALL", {"--show", "open.dat"}),
              "Привет\n");
    EXPECT_EQ(kit::run_on_terminal(kit::program("mktext"), d.path, "C.UTF-8", "LC_ALL", {"--show", "closed.dat"}),
              "Привет\n");
    EXPECT_EQ(d.mktext({"--show", "open.dat"}).out, "Привет");
}

TEST(Show, StandardInputAndSourceTexts)
{
    Dir d;
    kit::Run r = kit::run(kit::program("mktext"), {"--show", "-"}, d.path, kit::hex("47 74 68 64 73 71 2E 20 0A"));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "Первый. \n");
    for (const Bytes &source : {Bytes("Первый текст\n"), Bytes("\xEF\xBB\xBFText\n"), Bytes("Text\r\nmore\r\n")}) {
        kit::write_file(d / "a.txt", source);
        r = d.mktext({"--show", "a.txt"});
        EXPECT_EQ(r.status, 3) << source;
        EXPECT_EQ(r.out, "");
        EXPECT_NE(r.err.find("a.txt: looks like a source text"), Bytes::npos) << r.err;
        r = kit::run(kit::program("mktext"), {"--show", "-"}, d.path, source);
        EXPECT_EQ(r.status, 3) << source;
        EXPECT_EQ(r.out, "");
    }
}

// A wrong --from never passes in silence: a text that plainly reads as
// another encoding is refused, naming it; --force-encoding takes the
// translator's word; the right --from converts without a word.
TEST(FromEncoding, AWrongOneIsRefusedNamingWhatTheTextLooksLike)
{
    const std::string text = "Капитан, на радаре чужой корабль. Манёвр уклонения готов? Курс на станцию, экипаж "
                             "к бою, щиты подняты и оружие наготове!\n";
    const struct {
        const char *charset, *from;
        int status;
        const char *says;
    } cases[] = {
        {"WINDOWS-1251", "koi8-r", 3,
         "this looks like windows-1251, not koi8-r; nothing was written: use --from windows-1251"},
        {"KOI8-R", "windows-1251", 3,
         "this looks like koi8-r, not windows-1251; nothing was written: use --from koi8-r"},
        {"UTF-8", "koi8-r", 3, "this looks like UTF-8, not koi8-r; nothing was written: use --from utf-8"},
        {"WINDOWS-1251", "windows-1251", 0, ""},
        {"KOI8-R", "KOI8-R", 0, ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.charset) + " as --from " + c.from);
        Dir d;
        kit::write_file(d / "in.txt", kit::encoded(text, c.charset));
        kit::Run r = d.mktext({"--from", c.from, "in.txt", "out.dat"});
        EXPECT_EQ(r.status, c.status) << r.err;
        if (c.status != 0) {
            EXPECT_NE(r.err.find(c.says), Bytes::npos) << r.err;
            EXPECT_FALSE(kit::exists(d / "out.dat"));
            // Taken at the translator's word: converted as that code page.
            r = d.mktext({"--from", c.from, "--force-encoding", "in.txt", "out.dat"});
            EXPECT_EQ(r.err.find("this looks like"), Bytes::npos) << r.err;
        } else {
            EXPECT_EQ(r.err, "");
        }
    }
}

// ISO-8859-5 and MacCyrillic: read by --from (iconv's names, any case)
// exactly as iconv reads them, and named for what they are, short texts
// too, never as another code page whose advice would give a wrong text.
// windows-1251 and MacCyrillic share their small letters, and each
// one's capitals are the other's dashes and quotes: a text read in the
// wrong one of the two, whose words then start with signs, is refused
// naming the right one; texts with quotes, guillemets and dashes of their
// own convert in their own encoding.
TEST(FromEncoding, Windows1251AndMacCyrillicAreToldByTheirCapitals)
{
    Dir d;
    const char *lines[] = {
        "Расположение отметки на линейке\n",
        "Внутри каждой справочной страницы есть краткое описание.\n",
        "Для запуска нажмите клавишу, затем выберите пункт меню.\n",
        "Загрузка данных. Двигатель включён? Чужой корабль рядом.\n",
        "Команда выводит текущие рабочие журналы процесса.\n",
        // One-letter words, Э and Ё, я and ё, and a last word with я.
        "В PGresult не передан результат\n",
        "У пользователей, которых эта группа\n",
        "Этот учебник написал автор курса\n",
        "не удалось получить учётные данные сервера: %s\n",
        "при поиске LDAP найдено более одного вхождения",
        "Фон ячейки установлен\n",
        // Dashes between words, guillemets before a format or a Latin word
        // (windows-1251's guillemets are no letters in MacCyrillic: a
        // problem there, not a doubt).
        "увы — эта программа была собрана\n",
        "не удалось добавить раздел «%s»\n",
        "некорректное употребление «MUL»\n",
    };
    const auto problem_in_mac = [](const char *line) { return std::string(line).find("«") != std::string::npos; };
    const char *own[] = {
        "«Слово» и «другое слово» — “кавычки” и ‘ещё’ – тире, привет.\n",
        "Он сказал: „пора“, и ушёл — навсегда.\n",
        "Груз весит 10\u00A0тонн, а корабль «Заря» уже на орбите.\n",
        "«:» не допускает указания каких-либо адресов\n",
        "Если места больше, чем надо, 0.0 — ничего, 1.0 — всё\n",
        "В режиме показа по умолчанию выводится Символ места\n",
    };
    const struct {
        const char *charset, *right, *wrong;
    } pairs[] = {{"WINDOWS-1251", "windows-1251", "maccyrillic"}, {"MAC-CYRILLIC", "maccyrillic", "windows-1251"}};
    for (const auto &p : pairs) {
        for (const char *line : lines) {
            SCOPED_TRACE(std::string(p.charset) + ": " + line);
            kit::write_file(d / "in.txt", kit::encoded(line, p.charset));
            kit::Run r = d.mktext({"--from", p.wrong, "in.txt", "out.dat"});
            EXPECT_EQ(r.status, 3);
            const bool said = r.err.find(std::string("this looks like ") + p.right + ", not " + p.wrong) != Bytes::npos;
            EXPECT_TRUE(said || (p.wrong == std::string("maccyrillic") && problem_in_mac(line) &&
                                 r.err.find("has no code in the game's text") != Bytes::npos))
                << r.err;
            EXPECT_FALSE(kit::exists(d / "out.dat"));
            r = d.mktext({"--from", p.right, "in.txt", "out.dat"});
            EXPECT_EQ(r.status, 0) << r.err;
            fs::remove(d / "out.dat");
        }
        // Without --from, the advice is the one that --from then takes.
        for (const char *line : {lines[0], lines[1], "%s: группа «%s» не существует\n"}) {
            SCOPED_TRACE(std::string(p.charset) + ", advised: " + line);
            kit::write_file(d / "in.txt", kit::encoded(line, p.charset));
            kit::Run r = d.mktext({"in.txt", "out.dat"});
            EXPECT_EQ(r.status, 3);
            EXPECT_EQ(r.err.find(std::string("looks like ") + p.wrong), Bytes::npos) << r.err;
        }
        for (const char *line : own) {
            SCOPED_TRACE(std::string(p.charset) + ": " + line);
            kit::write_file(d / "in.txt", kit::encoded(line, p.charset));
            kit::Run r = d.mktext({"--from", p.right, "in.txt", "out.dat"});
            EXPECT_EQ(r.err.find("looks like"), Bytes::npos) << r.err;
            EXPECT_EQ(r.err.find("may be"), Bytes::npos) << r.err;
            fs::remove(d / "out.dat");
        }
    }
}

// windows-1251 and KOI8-R hold the same letters with their case turned
// about: a capitalised word read in the wrong one is a small letter and
// capitals. The advice names the right one, and --from the wrong one is
// refused, even on 30 characters.
TEST(FromEncoding, Windows1251AndKoi8rAreToldByTheirCase)
{
    Dir d;
    for (auto [charset, right, wrong] :
         {std::tuple{"WINDOWS-1251", "windows-1251", "koi8-r"}, std::tuple{"KOI8-R", "koi8-r", "windows-1251"}}) {
        SCOPED_TRACE(charset);
        kit::write_file(d / "in.txt", kit::encoded("так: СМ. ТАКЖЕ ПЕРЕВОД Русский\n", charset));
        kit::Run r = d.mktext({"in.txt", "out.dat"});
        EXPECT_NE(r.err.find(std::string("this looks like ") + right + "; use --from " + right), Bytes::npos) << r.err;
        r = d.mktext({"--from", wrong, "in.txt", "out.dat"});
        EXPECT_EQ(r.status, 3);
        EXPECT_NE(r.err.find(std::string("this looks like ") + right + ", not " + wrong), Bytes::npos) << r.err;
        EXPECT_EQ(d.mktext({"--from", right, "in.txt", "out.dat"}).status, 0);
        fs::remove(d / "out.dat");
    }
}

// A text that reads as Russian in two code pages, with other letters in
// each (words all in capitals in one are all in small letters in the
// other): the advice names both and what tells them apart, and --from
// either warns that it may be the other.
TEST(FromEncoding, TwoThatStayPossibleAreBothSaid)
{
    Dir d;
    const struct {
        const char *text, *charset, *right, *other, *apart;
    } cases[] = {
        {"ПРЕДУПРЕЖД\n", "WINDOWS-1251", "windows-1251", "koi8-r", "a line with capital and small letters"},
        {"ПРЕДУПРЕЖД\n", "KOI8-R", "koi8-r", "windows-1251", "a line with capital and small letters"},
        {"[МСК_ФУНК [МСК_ТИПА ...]]\n", "KOI8-R", "koi8-r", "windows-1251", "a line with capital and small letters"},
        // Up to the я, which a console in another code page shows in its own.
        {"Язык, на котором написан текст\n", "WINDOWS-1251", "windows-1251", "maccyrillic",
         "a capital letter or the letter "},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.charset) + ": " + c.text);
        kit::write_file(d / "in.txt", kit::encoded(c.text, c.charset));
        kit::Run r = d.mktext({"in.txt", "out.dat"});
        EXPECT_EQ(r.status, 3);
        const bool both = r.err.find(std::string("looks like ") + c.right + " or " + c.other) != Bytes::npos ||
                          r.err.find(std::string("looks like ") + c.other + " or " + c.right) != Bytes::npos;
        EXPECT_TRUE(both) << r.err;
        EXPECT_NE(r.err.find(std::string("; ") + c.apart), Bytes::npos) << r.err;
        EXPECT_NE(r.err.find(" tells them apart: "), Bytes::npos) << r.err;
        for (const char *from : {c.right, c.other}) {
            r = d.mktext({"--from", from, "in.txt", "out.dat"});
            EXPECT_EQ(r.status, 0) << r.err;
            EXPECT_NE(r.err.find("warning: this may be"), Bytes::npos) << from << ": " << r.err;
            fs::remove(d / "out.dat");
        }
    }
    // A sentence names one: its capitals tell.
    kit::write_file(d / "in.txt", kit::encoded("Предупреждение: ПРЕДУПРЕЖД\n", "WINDOWS-1251"));
    kit::Run r = d.mktext({"in.txt", "out.dat"});
    EXPECT_NE(r.err.find("this looks like windows-1251; use --from windows-1251"), Bytes::npos) << r.err;
}

TEST(FromEncoding, IsoAndMacCyrillicAreReadAndNamed)
{
    const std::string alphabet =
        "АБВГДЕЁЖЗИЙКЛМНОПРСТУФХЦЧШЩЪЫЬЭЮЯ абвгдеёжзийклмнопрстуфхцчшщъыьэюя, \"Сохранить\".\n";
    Dir d;
    kit::write_file(d / "utf8.txt", alphabet);
    ASSERT_EQ(d.mktext({"utf8.txt", "want.dat"}).status, 0);
    const struct {
        const char *iconv, *from, *sample, *looks;
    } cases[] = {{"ISO-8859-5", "ISO-8859-5", "всё готово\n", "iso-8859-5"},
                 {"MACCYRILLIC", "MacCyrillic", "Сохранить\n", "maccyrillic"}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.iconv);
        kit::write_file(d / "in.txt", kit::encoded(alphabet, c.iconv));
        kit::Run r = d.mktext({"--from", c.from, "in.txt", "out.dat"});
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(kit::read_file(d / "out.dat"), kit::read_file(d / "want.dat"));
        // Named for what it is, or, where too short to tell, no code page
        // named at all: never another one's advice.
        for (const std::string &sample : {std::string(c.sample), alphabet}) {
            kit::write_file(d / "short.txt", kit::encoded(sample, c.iconv));
            r = d.mktext({"short.txt", "short.dat"});
            EXPECT_EQ(r.status, 3);
            bool named =
                r.err.find(std::string("this looks like ") + c.looks + "; use --from " + c.looks) != Bytes::npos;
            EXPECT_TRUE(named || (sample != alphabet && r.err.find("too short to tell") != Bytes::npos)) << r.err;
        }
    }
}

// A UTF-8 byte order mark is no column of line 1; a second mark behind
// a UTF-16 one is a mark inside the text, dropped with its warning.
TEST(ByteOrderMarks, AreNoColumnAndASecondIsSaid)
{
    Dir d;
    kit::write_file(d / "in.txt", "\xEF\xBB\xBF\xE2\x82\xAC\n");
    kit::Run r = d.mktext({"in.txt", "out.dat"});
    EXPECT_EQ(r.err.rfind("in.txt:1:1: U+20AC", 0), 0u) << r.err;
    kit::write_file(d / "in.txt", Bytes("\xFF\xFE\xFF\xFE\x1F\x04\n\x00", 8));
    r = d.mktext({"in.txt", "out.dat"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("in.txt:1:1: warning: 1 byte order mark(s) (U+FEFF) inside the text dropped"), Bytes::npos)
        << r.err;
}

// Standard input gets the hints a named file gets, and so does a short
// UTF-16 text without its mark, which reads as control characters.
TEST(Hints, ForStandardInputAndShortUtf16)
{
    Dir d;
    const std::string text = "Капитан, на радаре чужой корабль. Манёвр уклонения готов? Курс на станцию!\n";
    kit::Run r = kit::run(kit::program("mktext"), {"-", "out.dat"}, d.path, kit::encoded(text, "WINDOWS-1251"));
    EXPECT_EQ(r.status, 3);
    EXPECT_NE(r.err.find("-: this looks like windows-1251; use --from windows-1251"), Bytes::npos) << r.err;
    r = kit::run(kit::program("mktext"), {"--from", "koi8-r", "-", "out.dat"}, d.path,
                 kit::encoded(text, "WINDOWS-1251"));
    EXPECT_EQ(r.status, 3);
    EXPECT_NE(r.err.find("this looks like windows-1251, not koi8-r"), Bytes::npos) << r.err;
    kit::write_file(d / "in.txt", kit::encoded("Привет", "UTF-16LE"));
    r = d.mktext({"in.txt", "out.dat"});
    EXPECT_EQ(r.status, 3);
    EXPECT_NE(r.err.find("this looks like UTF-16 without its byte order mark; use --from utf-16le"), Bytes::npos)
        << r.err;
    EXPECT_FALSE(kit::exists(d / "out.dat"));
    // The advice, followed, converts it; the other byte order is refused.
    EXPECT_EQ(d.mktext({"--from", "utf-16le", "in.txt", "out.dat"}).status, 0);
    EXPECT_EQ(kit::read_file(d / "out.dat"), "Ghbdtn");
    EXPECT_EQ(d.mktext({"--from", "utf-16be", "in.txt", "other.dat"}).status, 3);
    EXPECT_FALSE(kit::exists(d / "other.dat"));
}

// Every name that --from takes is the one list that its refusal and
// --help give.
TEST(Hints, FromNamesOneList)
{
    Dir d;
    const std::string names[] = {"utf-8",  "utf-16le", "utf-16be",   "windows-1251",
                                 "koi8-r", "cp866",    "iso-8859-5", "maccyrillic"};
    kit::Run r = d.mktext({"--from", "latin-1", "in.txt", "out.dat"});
    EXPECT_EQ(r.status, 1);
    kit::Run help = d.mktext({"--help"});
    for (const std::string &n : names) {
        EXPECT_NE(r.err.find(n), Bytes::npos) << n << " in " << r.err;
        EXPECT_NE(help.out.find(n), Bytes::npos) << n << " in --help";
    }
    for (const Bytes &line : {help.out})
        for (std::size_t at = 0, end; at < line.size(); at = end + 1) {
            end = line.find('\n', at);
            if (end == Bytes::npos)
                end = line.size();
            EXPECT_LE(end - at, 80u) << line.substr(at, end - at);
        }
}

// A UTF-8 text with one line pasted from windows-1251: that line is
// named, with what it looks like; the whole text is never called
// windows-1251, whose advice would break every other line.
TEST(Hints, ALinePastedFromAnotherEncodingIsNamedAlone)
{
    Dir d;
    kit::write_file(d / "in.txt", Bytes("Глава 1. Разведка\nКапитан, на радаре чужой корабль.\n") +
                                      kit::encoded("Манёвр уклонения готов? Курс на станцию!\n", "WINDOWS-1251") +
                                      "Конец главы.\n");
    kit::Run r = d.mktext({"in.txt", "out.dat"});
    EXPECT_EQ(r.status, 3);
    EXPECT_NE(r.err.find("in.txt:3: this line is not UTF-8: it looks like windows-1251; save it as UTF-8"), Bytes::npos)
        << r.err;
    EXPECT_EQ(r.err.find("use --from"), Bytes::npos) << r.err;
}

// Every place of a warning, up to a hundred a text, then how many more:
// the lines that editors jump to, as refusals are listed.
TEST(Warnings, ListEveryPlaceUpToAHundred)
{
    Dir d;
    kit::write_file(d / "in.txt", std::string(105, 'x') + "\n");
    kit::Run r = d.mktext({"in.txt", "out.dat"});
    EXPECT_EQ(r.status, 0) << r.err;
    std::size_t lines = 0;
    for (char c : r.err)
        lines += c == '\n';
    EXPECT_EQ(lines, 101u) << "the first, 99 more places, and the count of the rest";
    EXPECT_NE(r.err.find("in.txt:1:100: warning: Latin letter(s) converted"), Bytes::npos);
    EXPECT_EQ(r.err.find("in.txt:1:101:"), Bytes::npos);
    EXPECT_NE(r.err.find("in.txt: warning: and 5 more of them\n"), Bytes::npos) << r.err;
}

// Columns as editors count them: display cells by default (tab stops
// every 8, wide characters 2, combining marks 0), as GCC and the GNU
// standard do; characters or bytes by --column-unit.
TEST(Columns, DisplayCellsByDefaultCharactersOrBytesOnRequest)
{
    Dir d;
    const struct {
        const char *text;
        unsigned display, chars, bytes;
    } cases[] = {
        {"\tа€\n", 10, 3, 4},         // a tab to column 9, then а
        {"е\u0301е€\n", 3, 4, 7},     // a combining mark takes no cell
        {"中а€\n", 4, 3, 6},          // a wide character takes two
        {"ab\rcd€\n", 3, 3, 3},       // a line that ends in a CR alone
        {"\xEF\xBB\xBF€\n", 1, 1, 1}, // a byte order mark is no column
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        kit::write_file(d / "in.txt", c.text);
        for (auto [unit, want] : {std::pair{"", c.display}, std::pair{"--column-unit=display", c.display},
                                  std::pair{"--column-unit=char", c.chars}, std::pair{"--column-unit=byte", c.bytes}}) {
            std::vector<std::string> args{"--check", "in.txt"};
            if (*unit)
                args.insert(args.begin(), unit);
            kit::Run r = d.mktext(args);
            std::string line = std::string(c.text).find('\r') != std::string::npos ? "2" : "1";
            EXPECT_NE(r.err.find("in.txt:" + line + ":" + std::to_string(want) + ": U+20AC"), Bytes::npos)
                << unit << ": " << r.err;
        }
    }
    EXPECT_EQ(d.mktext({"--column-unit=cells", "--check", "in.txt"}).status, 1);
}

// Only what reaches the game text is counted as converted: the Latin
// letters that a '[' inside a line drops are not.
TEST(Warnings, LettersDroppedBehindABracketAreNotConverted)
{
    Dir d;
    kit::write_file(d / "in.txt", "конец[xyz\n");
    kit::Run r = d.mktext({"in.txt", "out.dat"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("in.txt:1:9: warning: 1 Latin letter(s) converted"), Bytes::npos) << r.err;
    EXPECT_EQ(r.err.find("in.txt:1:7:"), Bytes::npos) << r.err;
}

} // namespace

namespace {

// LF, CR and CR LF line ends, alone or mixed, are all line ends of the
// source: the same game text, and no word of line feeds, even strictly.
TEST(LineEnds, EveryStyleGivesOneGameTextWithoutAWarning)
{
    Dir d;
    Bytes want;
    for (const char *end : {"\r\n", "\n", "\r", "mixed"}) {
        const bool mixed = std::string(end) == "mixed";
        Bytes text = "Капитан[\n";
        for (const char *line : {"Первая строка", "вторая", "", "третья."})
            text += Bytes(line) + (mixed ? (text.size() % 3 == 0 ? "\n" : text.size() % 3 == 1 ? "\r\n" : "\r") : end);
        kit::write_file(d / "in.txt", text);
        kit::Run r = d.mktext({"--strict", "in.txt", "out.dat"});
        EXPECT_EQ(r.status, 0) << end << ": " << r.err;
        EXPECT_EQ(r.err, "") << end;
        if (want.empty())
            want = kit::read_file(d / "out.dat");
        EXPECT_EQ(kit::read_file(d / "out.dat"), want) << end;
    }
}

} // namespace

// UTF-8 takes a quicker path over runs of plain characters (ASCII, the
// Russian alphabet, line ends) than over the rest; UTF-16 takes the
// exact one everywhere. The same random texts in both, across the read
// buffer's edges and under every column unit but bytes, give the same
// game text and the same report, place for place.
TEST(QuickPath, GivesWhatTheExactPathGives)
{
    // The last four the game cannot show.
    const char *pieces[] = {"Привет", " мир", "Latin", "\t", "\n",     "\r\n",   "\r",   "[",   "[  \n",
                            "\f",     "«",    "—",     "…",  "\u00AD", "\u2009", "ё",    "Ё",   "\u0301",
                            "x",      "  ",   "Ъ",     ".",  "€",      "ї",      "\x1A", "\x01"};
    std::uint32_t seed = 12345;
    auto next = [&] {
        seed = seed * 1103515245u + 12345u;
        return seed >> 16;
    };
    Dir d;
    for (int round = 0; round < 6; ++round) {
        std::string text;
        const std::size_t size = round < 3 ? 40 + next() % 200 : 70000 + next() % 40000;
        // Odd rounds only what converts: the game text is compared too.
        const std::size_t kinds = sizeof pieces / sizeof *pieces - (round % 2 ? 4 : 0);
        while (text.size() < size)
            text += pieces[next() % kinds];
        if (round % 2)
            text += "\n";
        kit::write_file(d / "a.txt", text);
        kit::write_file(d / "b.txt", Bytes("\xFF\xFE") + kit::encoded(text, "UTF-16LE"));
        for (const char *unit : {"display", "char"}) {
            SCOPED_TRACE(std::to_string(round) + " " + unit);
            const std::string columns = std::string("--column-unit=") + unit;
            kit::Run a = d.mktext({"--force", columns, "a.txt", "a.dat"});
            kit::Run b = d.mktext({"--force", columns, "b.txt", "b.dat"});
            EXPECT_EQ(a.status, b.status);
            std::string ea = a.err, eb = b.err;
            for (std::string *e : {&ea, &eb})
                for (std::size_t at; (at = e->find(e == &ea ? "a.txt" : "b.txt")) != std::string::npos;)
                    e->replace(at, 5, "t.txt");
            EXPECT_EQ(ea, eb);
            EXPECT_EQ(a.status == 0, round % 2 == 1) << a.err;
            if (a.status == 0) {
                EXPECT_EQ(kit::read_file(d / "a.dat"), kit::read_file(d / "b.dat"));
            }
            fs::remove(d / "a.dat");
            fs::remove(d / "b.dat");
        }
    }
}

// A program or an archive given as IN: NUL bytes, which no text holds in
// any encoding but UTF-16. It is said to be no text, with no code page
// advised and no warnings to bury that; nothing is written.
TEST(Hints, WhatIsNoTextIsSaidSo)
{
    Dir d;
    Bytes program("\x7F"
                  "ELF\x02\x01\x01",
                  7);
    for (int i = 0; i < 40; ++i)
        program += Bytes("\0\0\x10\x40 text[1] \xE0\xE1", 14);
    kit::write_file(d / "game.exe", program);
    kit::Run r = d.mktext({"game.exe", "out.dat"});
    EXPECT_EQ(r.status, 3);
    EXPECT_NE(r.err.find("game.exe: this is no text: it holds NUL bytes"), Bytes::npos) << r.err;
    EXPECT_EQ(r.err.find("looks like"), Bytes::npos) << r.err;
    EXPECT_EQ(r.err.find("warning:"), Bytes::npos) << r.err;
    EXPECT_FALSE(kit::exists(d / "out.dat"));
    // A UTF-16 text holds NUL bytes of its own: it is a text.
    kit::write_file(d / "utf16.txt", kit::encoded("Hello, world\n", "UTF-16LE"));
    r = d.mktext({"utf16.txt", "out.dat"});
    EXPECT_EQ(r.err.find("this is no text"), Bytes::npos) << r.err;
}
