// The recogniser of the encodings Russian texts come in, measured on real
// Russian texts (Debian's man pages) in each, and the exact tables
// against the C library's iconv.
#include "charsets.h"
#include "console.h"
#include "harness.h"
#include "output.h"
#include "russian_prose.h"
#include "warnings.h"

#include <gtest/gtest.h>

using kit::Bytes;
using rules::Encoding;

namespace {

Encoding guess(const Bytes &b) { return rules::guess(reinterpret_cast<const unsigned char *>(b.data()), b.size()); }

// Box drawing around every line: legal in code page 866, and its bytes
// are letters in KOI8-R and windows-1251.
std::string framed(const std::string &utf8)
{
    std::string out = "╔══════════════════════════╗\n";
    std::size_t at = 0;
    while (at < utf8.size()) {
        std::size_t end = utf8.find('\n', at);
        if (end == std::string::npos)
            end = utf8.size();
        out += "║ " + utf8.substr(at, end - at) + " ║\n";
        at = end + 1;
    }
    return out + "╚══════════════════════════╝\n";
}

// The project's own paragraphs, in every encoding the recogniser names,
// on any machine.
TEST(Recogniser, TellsEachEncodingOfTheProjectsOwnParagraphs)
{
    for (const char *paragraph : kit::russian_prose) {
        const std::string text = paragraph;
        SCOPED_TRACE(text.substr(0, 40));
        for (auto [charset, e] : {std::pair{"CP866", Encoding::cp866}, std::pair{"WINDOWS-1251", Encoding::windows1251},
                                  std::pair{"KOI8-R", Encoding::koi8r}, std::pair{"ISO-8859-5", Encoding::iso88595},
                                  std::pair{"MACCYRILLIC", Encoding::maccyrillic},
                                  std::pair{"UTF-16LE", Encoding::utf16le}, std::pair{"UTF-16BE", Encoding::utf16be}})
            EXPECT_EQ(
                guess(kit::encoded(text, std::string(charset) +
                                             (e == Encoding::utf16le || e == Encoding::utf16be ? "" : "//TRANSLIT"))),
                e)
                << charset;
        EXPECT_EQ(guess(kit::encoded(framed(text), "CP866//TRANSLIT")), Encoding::cp866);
        EXPECT_EQ(guess(text), Encoding::utf8);
    }
}

// More real texts where the machine has them: its Russian man pages.
TEST(Recogniser, TellsEachEncodingOfRealTextsAndNeverMistakesCodePage866)
{
    auto pages = kit::russian_man_pages(40);
    if (pages.empty())
        GTEST_SKIP() << "no Russian man pages on this machine";
    for (std::size_t i = 0; i < pages.size(); ++i) {
        SCOPED_TRACE("man page " + std::to_string(i));
        const std::string &text = pages[i];
        EXPECT_EQ(guess(kit::encoded(text, "CP866//TRANSLIT")), Encoding::cp866);
        EXPECT_EQ(guess(kit::encoded(framed(text), "CP866//TRANSLIT")), Encoding::cp866);
        EXPECT_EQ(guess(kit::encoded(text, "WINDOWS-1251//TRANSLIT")), Encoding::windows1251);
        EXPECT_EQ(guess(kit::encoded(text, "KOI8-R//TRANSLIT")), Encoding::koi8r);
        EXPECT_EQ(guess(kit::encoded(text, "UTF-16LE")), Encoding::utf16le);
        EXPECT_EQ(guess(kit::encoded(text, "UTF-16BE")), Encoding::utf16be);
        EXPECT_EQ(guess(text), Encoding::utf8);
    }
}

TEST(Recogniser, ShortTextsAndFramesWithoutWords)
{
    EXPECT_EQ(guess(kit::encoded("Привет, мир! Как дела?", "WINDOWS-1251")), Encoding::windows1251);
    EXPECT_EQ(guess(kit::encoded("Привет, мир! Как дела?", "KOI8-R")), Encoding::koi8r);
    EXPECT_EQ(guess(kit::encoded("Привет, мир! Как дела?", "CP866")), Encoding::cp866);
    // A single word that more than one code page reads as a word: none
    // is named.
    for (const char *charset : {"WINDOWS-1251", "KOI8-R", "CP866"})
        EXPECT_NE(guess(kit::encoded("знак", charset)),
                  charset == std::string("CP866") ? Encoding::windows1251 : Encoding::cp866)
            << charset;
    EXPECT_EQ(guess(kit::encoded("знак", "WINDOWS-1251")), Encoding::too_short);
    // A word that repeats its letters is a word all the same.
    EXPECT_EQ(guess(kit::encoded("переопреде", "WINDOWS-1251")), Encoding::windows1251);
    // A frame with no Russian word in it is no other code page.
    Bytes frame = kit::encoded(framed("Score: 100\nLevel 7\n┌──┬──┐\n│░░│▓▓│\n└──┴──┘"), "CP866");
    EXPECT_NE(guess(frame), Encoding::windows1251);
    EXPECT_NE(guess(frame), Encoding::koi8r);
    EXPECT_EQ(guess(Bytes("plain ASCII")), Encoding::unknown);
    EXPECT_EQ(guess(Bytes("\xFF\xFE"
                          "A\0",
                          4)),
              Encoding::utf16le);
}

TEST(Charsets, TablesAreIconvs)
{
    for (auto [table, name] :
         {std::pair{rules::windows1251_unicode, "WINDOWS-1251"}, std::pair{rules::koi8r_unicode, "KOI8-R"},
          std::pair{rules::iso88595_unicode, "ISO-8859-5"}, std::pair{rules::maccyrillic_unicode, "MACCYRILLIC"}}) {
        for (int b = 0x80; b < 0x100; ++b) {
            std::uint16_t u = table[b - 0x80];
            if (u == 0)
                continue; // a byte the code page leaves undefined
            EXPECT_EQ(kit::encoded(plat::utf8_of(u), name), Bytes(1, static_cast<char>(b))) << name << " " << b;
        }
    }
}

} // namespace

namespace {

// The bytes a game text has: the codes up to 0x8B but CR, '[', ']' and
// '_', which the rules turn into a space and codes.
bool game_byte(unsigned v) { return v <= 0x8B && v != '\r' && v != '[' && v != ']' && v != '_'; }

// An output about to be replaced is a source text when any byte is one
// that no game text has: each byte value, at each place of a word and in
// the tail, in a file of game codes longer than one read.
TEST(ExistingOutput, IsASourceTextByAnyByteNoGameTextHas)
{
    kit::Scratch d;
    Bytes game;
    for (std::size_t i = 0; game.size() < (1 << 17) + 5; ++i)
        if (game_byte(static_cast<unsigned>(i % 0x8C)))
            game += static_cast<char>(i % 0x8C);
    kit::write_file(d / "game.dat", game);
    EXPECT_EQ(rules::existing_output(d / "game.dat"), plat::Existing::none_or_game);
    for (unsigned v = 0; v < 256; ++v) {
        Bytes b(23, 'A');
        b[v % 23] = static_cast<char>(v);
        kit::write_file(d / "one.dat", b);
        EXPECT_EQ(rules::existing_output(d / "one.dat"),
                  game_byte(v) ? plat::Existing::none_or_game : plat::Existing::source_text)
            << v;
    }
    // The first 64 KiB are judged, whatever the file's size: a byte there
    // tells, one further on does not cost a read of the rest.
    for (auto [at, holds] : {std::pair{std::size_t{(1 << 16) - 1}, plat::Existing::source_text},
                             std::pair{std::size_t{1 << 16}, plat::Existing::none_or_game}}) {
        Bytes g = game;
        g[at] = '\x8C';
        kit::write_file(d / "game.dat", g);
        EXPECT_EQ(rules::existing_output(d / "game.dat"), holds) << at;
    }
}

// An English text, the one translated from: by its CR LF, by the
// input's own extension, any letter case, or by what it holds, whatever
// its name; and each time the words say which. A game text, in the keys'
// Latin letters, is none of them.
TEST(ExistingOutput, IsASourceTextByWhatItHoldsAndSaysWhich)
{
    kit::Scratch d;
    const struct {
        const char *name, *input;
        Bytes holds;
        const char *why; // null: a game text, replaced
    } cases[] = {
        {"orig_en.txt", "", "Mission briefing:\r\nALIEN SHIPS AHEAD\r\n", "CR line ends"},
        {"orig_lf.TXT", "a_ru.txt", "Mission briefing:\nALIEN SHIPS AHEAD\n", "the input's own extension"},
        {"orig_lf.TXT", "a_ru.866", "Mission briefing:\nALIEN SHIPS AHEAD\n", nullptr},
        {"old.dat", "a_ru.txt", "Hfpdtlrf\n", nullptr},
        {"story.dat", "ru.txt", "Ghbdtn? rfr ltkf e nt,z? Vs ghbktntkb r dfv yf cnfywb./", nullptr},
        {"orig_en.md", "ru.txt",
         "The aliens are coming. You have to defend the base and the colony with what is left of the fleet.\n",
         "reads as English"},
        {"README", "ru.utf8", "This is the story of the war, and of those who fought it for you.\n",
         "reads as English"},
        {"messages.pot", "ru.po", "#, fuzzy\nmsgid \"\"\nmsgstr \"\"\n", "gettext catalogue"},
        {"notes.md", "ru.txt", "See [the map](map.png)\n", "'[', ']' or '_'"},
        {"ru.dat", "ru.txt", "\xEF\xBB\xBFGhbdtn", "byte order mark"},
        {"new.txt", "a_ru.txt", "", nullptr},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        if (*c.holds.c_str() || !c.holds.empty())
            kit::write_file(d / c.name, c.holds);
        const char *why = nullptr;
        plat::Existing e = rules::existing_output(d / c.name, *c.input ? d / c.input : "", &why);
        EXPECT_EQ(e, c.why ? plat::Existing::source_text : plat::Existing::none_or_game);
        if (c.why) {
            ASSERT_NE(why, nullptr);
            EXPECT_NE(std::string(why).find(c.why), std::string::npos) << why;
        }
        std::remove((d / c.name).c_str());
    }
}

} // namespace
