// txtconv: the translation rules as byte cases on streams, and the run as
// a translator uses it.
#include "harness.h"
#include "txtconv.h"

#include <csignal>
#include <filesystem>
#include <sys/stat.h>
#include <gtest/gtest.h>

namespace fs = std::filesystem;
using kit::Bytes;
using kit::hex;

namespace {

struct Converted {
    Conv result;
    Bytes out;
    Warnings w;
};

Converted convert_bytes(const Bytes &in)
{
    std::FILE *inp = std::tmpfile();
    std::FILE *outp = std::tmpfile();
    std::fwrite(in.data(), 1, in.size(), inp);
    std::rewind(inp);
    Converted c;
    c.result = convert(inp, outp, c.w);
    std::fflush(outp);
    std::rewind(outp);
    for (int ch; (ch = std::fgetc(outp)) != EOF;)
        c.out += static_cast<char>(ch);
    std::fclose(inp);
    std::fclose(outp);
    return c;
}

struct ByteCase {
    const char *name, *in, *out;
};
void PrintTo(const ByteCase &c, std::ostream *os) { *os << c.name; }

class Rules : public testing::TestWithParam<ByteCase> {};

TEST_P(Rules, GiveTheseBytes)
{
    Converted c = convert_bytes(hex(GetParam().in));
    EXPECT_EQ(c.result, Conv::done);
    EXPECT_EQ(c.out, hex(GetParam().out));
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Table, Rules,
    testing::Values(ByteCase{"LineEndIsASpace", "41 0D 0A 42", "41 20 42"},
                    ByteCase{"EmptyLineIsASecondSpace", "41 0D 0A 0D 0A 42", "41 20 20 42"},
                    ByteCase{"FormFeedLine", "41 0D 0A 0C 0D 0A 42", "41 00 42"},
                    ByteCase{"FormFeedRightBehindCrIsDropped", "41 0D 0C 0D 0A 42", "41 20 20 42"},
                    ByteCase{"ByteBehindCrIsDropped", "41 0D 58 42", "41 20 42"},
                    ByteCase{"BracketAtLineEnd", "41 5B 0D 0A 42", "41 0A 42"},
                    ByteCase{"BracketDropsTwoBytes", "61 62 5B 63 64", "61 62 0A"},
                    ByteCase{"RightBracketAndLowLine", "61 5D 62 5F 63", "61 09 62 02 63"},
                    ByteCase{"LoneFormFeedAndLineFeedPass", "61 0C 62 0A 00 1A", "61 0C 62 0A 00 1A"},
                    ByteCase{"EndsInCrLf", "41 0D 0A", "41 20 0A"},
                    ByteCase{"EndsInCrBracket", "41 0D 5B", "41 20 0A"},
                    ByteCase{"EndsInCrRightBracket", "41 0D 5D", "41 20 09"},
                    ByteCase{"BracketLast", "41 5B", "41 0A"},
                    ByteCase{"BracketSecondToLast", "41 5B 42", "41 0A"},
                    ByteCase{"EndsInFormFeedLine", "41 0D 0A 0C", "41 00"},
                    ByteCase{"CrLastEnds", "41 0D", "41 20"},
                    ByteCase{"CrCrLastEnds", "41 0D 0D", "41 20 20"},
                    ByteCase{"CrAloneEnds", "0D", "20"},
                    ByteCase{"ZeroAndSubFirstDoNotEnd", "1A 00 41", "1A 00 41"},
                    ByteCase{"Privet", "8F E0 A8 A2 A5 E2", "47 68 62 64 74 6E"},
                    ByteCase{"LatinAndCyrillicA", "46 80 09 5D", "46 46 09 09"},
                    ByteCase{"YoAndNoBreakSpace", "F0 F1 FF", "54 74 20"},
                    ByteCase{"OtherUnmappedAreQuestionMarks", "B0 DF F2 FE", "3F 3F 3F 3F"},
                    ByteCase{"Empty", "", ""}),
    kit::ByName());
// clang-format on

// The table's rule, restated from the keyboard: each letter takes the
// Latin letter on its key; the six on punctuation keys take 0x80 to 0x8B.
Bytes expected_codes()
{
    const char *caps = "\x89\x96\x93\x8A\x85\x8D\x83\x98\x99\x87\x94\x9B\x82\x80\x8F\x90\x8E\x8B\x84\x9F\x97\x91\x8C"
                       "\x88\x92\x9C"; // ЙЦУКЕНГШЩЗФЫВАПРОЛДЯЧСМИТЬ
    const char *keys = "QWERTYUIOPASDFGHJKLZXCVBNM";
    const char *punct = "\x81\x86\x95\x9A\x9D\x9E"; // БЖХЪЭЮ
    Bytes code(256, '?');
    for (int b = 0; b < 0x80; ++b)
        code[static_cast<std::size_t>(b)] = static_cast<char>(b);
    code[0x0D] = ' ';
    code[0x5B] = '\n';
    code[0x5D] = '\t';
    code[0x5F] = '\x02';
    auto small = [](unsigned char cap) { return cap < 0x90 ? cap + 0x20 : cap + 0x50; };
    for (int i = 0; i < 26; ++i) {
        auto cap = static_cast<unsigned char>(caps[i]);
        code[cap] = keys[i];
        code[static_cast<std::size_t>(small(cap))] = static_cast<char>(keys[i] + 0x20);
    }
    for (int i = 0; i < 6; ++i) {
        auto cap = static_cast<unsigned char>(punct[i]);
        code[cap] = static_cast<char>(0x81 + 2 * i);
        code[static_cast<std::size_t>(small(cap))] = static_cast<char>(0x80 + 2 * i);
    }
    code[0xF0] = 'T';
    code[0xF1] = 't';
    code[0xFF] = ' ';
    return code;
}

TEST(Translation, EveryByteOnItsOwn)
{
    Bytes want = expected_codes();
    for (int b = 0; b < 256; ++b) {
        Converted c = convert_bytes(Bytes(1, static_cast<char>(b)));
        EXPECT_EQ(c.out, Bytes(1, want[static_cast<std::size_t>(b)])) << "input byte " << b;
    }
}

struct WarnCase {
    const char *name, *in;
    rules::Tally Warnings::*kind;
    rules::Tally want;
};
void PrintTo(const WarnCase &c, std::ostream *os) { *os << c.name; }

class Warned : public testing::TestWithParam<WarnCase> {};

// Every silent change is counted, with the place of the first (line and
// column from 1, lines ending at LF); what is no loss is not counted.
TEST_P(Warned, CountsAndFindsTheFirst)
{
    const WarnCase &c = GetParam();
    Converted got = convert_bytes(hex(c.in));
    const rules::Tally &t = got.w.*c.kind;
    EXPECT_EQ(t.count, c.want.count);
    EXPECT_EQ(t.line, c.want.line);
    EXPECT_EQ(t.column, c.want.column);
    // Each case shows one kind of change only.
    for (auto other : {&Warnings::unmapped, &Warnings::bracket, &Warnings::lone_lf, &Warnings::lone_ff}) {
        if (other != c.kind) {
            EXPECT_EQ((got.w.*other).count, 0u);
        }
    }
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Table, Warned,
    testing::Values(
        // The step back over a line end neither loses nor counts twice a line feed.
        WarnCase{"UnmappedAfterLineEnds", "41 0D 0A 0D 0A 42 B0 43 0D 0A B1", &Warnings::unmapped, {2, 3, 2}},
        WarnCase{"YoAndNoBreakSpaceAreNoLoss", "F0 F1 FF E0 80 A0", &Warnings::unmapped, {0, 0, 0}},
        WarnCase{"BracketInsideALine", "61 0D 0A 6D 61 6E 20 5B 72 5D 0D 0A 5B 78 79", &Warnings::bracket, {2, 2, 5}},
        WarnCase{"BracketAtLineEndsAndAtTheEnd", "61 5B 0D 0A 62 5B 0D 0A 63 5B 0D", &Warnings::bracket, {0, 0, 0}},
        WarnCase{"BracketLast", "61 5B", &Warnings::bracket, {0, 0, 0}},
        WarnCase{"LineFeedsAlone", "61 0A 62 0A 0A", &Warnings::lone_lf, {3, 1, 2}},
        WarnCase{"LineFeedAfterADroppedCr", "61 0D 0D 0A 62", &Warnings::lone_lf, {1, 1, 4}},
        WarnCase{"TrailingLineFeedOfTheStepBackIsNoChange", "61 0D 0A 62 0D 0A", &Warnings::lone_lf, {0, 0, 0}},
        WarnCase{"CrLfTextHasNone", "61 0D 0A 0C 0D 0A 62 0D 0A 0D 0A", &Warnings::lone_lf, {0, 0, 0}},
        WarnCase{"FormFeedInsideALine", "61 0D 0A 62 0C 63 0C", &Warnings::lone_ff, {2, 2, 2}},
        WarnCase{"FormFeedLineIsAPageBreak", "61 0D 0A 0C 0D 0A 62", &Warnings::lone_ff, {0, 0, 0}}),
    kit::ByName());
// clang-format on

// ---- the run, as a translator uses it

const Bytes too_few = hex("0A 8C A0 AB AE 20 A0 70 A3 E3 AC A5 AD E2 AE A2 2E 0A");
const Bytes too_many = hex("0A 8C AD AE A3 AE 20 A0 70 A3 E3 AC A5 AD E2 AE A2 2E 0A");
Bytes cannot_open(const std::string &name) { return "\nCan't open the file " + name + "\n"; }

const Bytes text = hex("8F E0 A8 A2 A5 E2 0D 0A 0D 0A 5B 0D 0A 5D 5F 0D 0A"); // "Привет" ...
const Bytes game = hex("47 68 62 64 74 6E 20 20 0A 09 02 20 0A");

struct Dir : kit::Scratch {
    kit::Run txtconv(const std::vector<std::string> &args, const Bytes &in = {}) const
    {
        return kit::run(kit::program("txtconv"), args, path, in);
    }
};

TEST(Txtconv, ConvertsSilently)
{
    Dir d;
    kit::write_file(d / "in.txt", text);
    kit::Run r = d.txtconv({"in.txt", "out.txt"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(kit::read_file(d / "out.txt"), game);
}

TEST(Txtconv, TooFewArgumentsTouchNothing)
{
    Dir d;
    for (const auto &args : {std::vector<std::string>{}, std::vector<std::string>{"in.txt"}}) {
        kit::Run r = d.txtconv(args);
        EXPECT_EQ(r.out, too_few);
        EXPECT_EQ(r.status, 1);
    }
    EXPECT_TRUE(kit::snapshot(d.path).empty());
}

TEST(Txtconv, HelpAndVersionAloneAnswerAndTouchNothing)
{
    Dir d;
    for (const char *arg : {"--help", "-h", "/?", "--version"}) {
        kit::Run r = d.txtconv({arg});
        EXPECT_EQ(r.status, 0) << arg;
        EXPECT_EQ(r.err, "") << arg;
        EXPECT_EQ(r.out.rfind(arg == std::string("--version") ? "txtconv (veqkit) " KIT_VERSION "\n"
                                                              : "usage: txtconv INPUT OUTPUT\n",
                              0),
                  0u)
            << arg;
    }
    EXPECT_TRUE(kit::snapshot(d.path).empty());
    // Not alone, they are file names as they always were.
    kit::write_file(d / "--help", text);
    EXPECT_EQ(d.txtconv({"--help", "out.txt"}).status, 0);
    EXPECT_EQ(kit::read_file(d / "out.txt"), game);
}

TEST(Txtconv, TooManyArgumentsWarnThenConvert)
{
    Dir d;
    kit::write_file(d / "in.txt", text);
    kit::Run r = d.txtconv({"in.txt", "out.txt", "extra"});
    EXPECT_EQ(r.out, too_many);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(kit::read_file(d / "out.txt"), game);
    EXPECT_FALSE(kit::exists(d / "extra"));

    r = d.txtconv({"missing.txt", "out.txt", "extra"});
    EXPECT_EQ(r.out, too_many + cannot_open("missing.txt"));
}

TEST(Txtconv, MissingInputLeavesTheOutputAlone)
{
    Dir d;
    kit::Run r = d.txtconv({"missing.txt", "new.txt"});
    EXPECT_EQ(r.out, cannot_open("missing.txt"));
    EXPECT_EQ(r.status, 2);
    EXPECT_FALSE(kit::exists(d / "new.txt"));

    kit::write_file(d / "old.txt", "keep me");
    d.txtconv({"missing.txt", "old.txt"});
    EXPECT_EQ(kit::read_file(d / "old.txt"), "keep me");
}

TEST(Txtconv, OutputThatCannotBeOpened)
{
    Dir d;
    kit::write_file(d / "in.txt", text);
    kit::Run r = d.txtconv({"in.txt", "no/such/dir/out.txt"});
    EXPECT_EQ(r.out, cannot_open("no/such/dir/out.txt"));
    EXPECT_EQ(r.status, 3);
    EXPECT_EQ(kit::read_file(d / "in.txt"), text);
}

TEST(Txtconv, ReplacesAnExistingOutputAndEmptiesItForAnEmptyInput)
{
    Dir d;
    kit::write_file(d / "in.txt", "ab");
    kit::write_file(d / "out.txt", "a much longer old text");
    EXPECT_EQ(d.txtconv({"in.txt", "out.txt"}).status, 0);
    EXPECT_EQ(kit::read_file(d / "out.txt"), "ab");

    kit::write_file(d / "empty.txt", "");
    EXPECT_EQ(d.txtconv({"empty.txt", "out.txt"}).status, 0);
    EXPECT_EQ(kit::read_file(d / "out.txt"), "");
    EXPECT_EQ(d.txtconv({"empty.txt", "new.txt"}).status, 0);
    EXPECT_EQ(kit::read_file(d / "new.txt"), "");
}

TEST(Txtconv, PipeInputConvertsAsAFileWould)
{
    if (kit::foreign())
        GTEST_SKIP() << "/dev/stdin is a POSIX host's name";
    Dir d;
    // Ends in CR LF, so the step back at the end of the input is needed.
    Bytes in = text + hex("41 0D 0A");
    kit::Run r = d.txtconv({"/dev/stdin", "out.txt"}, in);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(kit::read_file(d / "out.txt"), hex("47 68 62 64 74 6E 20 20 0A 09 02 20 41 20 0A"));
}

TEST(Txtconv, RefusesToWriteOverItsInput)
{
    Dir d;
    kit::write_file(d / "in.txt", text);
    fs::create_hard_link(d / "in.txt", d / "hard.txt");
    fs::create_symlink("in.txt", d / "soft.txt");
    for (const char *out : {"in.txt", "./in.txt", "hard.txt", "soft.txt"}) {
        kit::Run r = d.txtconv({"in.txt", out});
        EXPECT_EQ(r.out, "\nCan't write the file " + std::string(out) + ": it is the input file\n");
        EXPECT_EQ(r.status, 4) << out;
        EXPECT_EQ(kit::read_file(d / "in.txt"), text) << out;
    }
}

TEST(Txtconv, AnUnreadableInputLeavesTheOutputAlone)
{
    if (kit::foreign())
        GTEST_SKIP() << "only a POSIX host opens a directory as a stream that then fails to read";
    Dir d;
    fs::create_directory(d / "chapter");
    kit::write_file(d / "out.txt", "old");
    kit::Run r = d.txtconv({"chapter", "out.txt"});
    EXPECT_EQ(r.out, "\nCan't read the file chapter\n");
    EXPECT_EQ(r.status, 5);
    EXPECT_EQ(kit::read_file(d / "out.txt"), "old");
    EXPECT_EQ(kit::snapshot(d.path).size(), 2u) << "no temporary file left";
}

TEST(Txtconv, AFailedWriteLeavesTheOldOutputAndTheLinkToIt)
{
    if (kit::foreign())
        GTEST_SKIP() << "a file size limit and symbolic links of the POSIX host";
    Dir d;
    Bytes big;
    while (big.size() < 200000)
        big += text;
    kit::write_file(d / "in.txt", big);
    kit::write_file(d / "texts/old.dat", "old");
    fs::create_symlink("texts/old.dat", d / "out.dat");
    kit::Run r = kit::run("/bin/sh", {"-c", "ulimit -f 100; trap '' XFSZ; exec \"$0\" in.txt out.dat",
                                      kit::program("txtconv")},
                          d.path);
    EXPECT_EQ(r.out, "\nCan't write the file out.dat\n");
    EXPECT_EQ(r.status, 6);
    EXPECT_TRUE(fs::is_symlink(d / "out.dat"));
    EXPECT_EQ(kit::read_file(d / "texts/old.dat"), "old");
    EXPECT_EQ(kit::snapshot(d / "texts").size(), 1u) << "no temporary file left";
}

TEST(Txtconv, ReplacesTheFileALinkPointsToAndKeepsItsMode)
{
    if (kit::foreign())
        GTEST_SKIP() << "symbolic links and permission bits of the POSIX host";
    Dir d;
    kit::write_file(d / "in.txt", text);
    kit::write_file(d / "texts/old.dat", "old");
    fs::permissions(d / "texts/old.dat", fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    fs::create_symlink("texts/old.dat", d / "out.dat");
    EXPECT_EQ(d.txtconv({"in.txt", "out.dat"}).status, 0);
    EXPECT_TRUE(fs::is_symlink(d / "out.dat"));
    EXPECT_EQ(kit::read_file(d / "texts/old.dat"), game);
    EXPECT_EQ(fs::status(d / "texts/old.dat").permissions(),
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
}

TEST(Txtconv, WritesDevicesAndStandardOutputInPlace)
{
    if (kit::foreign())
        GTEST_SKIP() << "devices of the POSIX host";
    Dir d;
    kit::write_file(d / "in.txt", text);
    kit::Run r = d.txtconv({"in.txt", "/dev/stdout"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, game);
    EXPECT_EQ(d.txtconv({"in.txt", "/dev/null"}).status, 0);
    EXPECT_TRUE(fs::is_character_file("/dev/null"));
}

TEST(Txtconv, StoppedBySignalsLeavesTheOldOutputAndNoTemporaryFile)
{
    if (kit::foreign())
        GTEST_SKIP() << "POSIX signals and FIFOs";
    for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
        Dir d;
        ASSERT_EQ(mkfifo((d / "in.txt").c_str(), 0644), 0);
        kit::write_file(d / "out.dat", "old");
        int status = kit::run_and_signal(kit::program("txtconv"), {"in.txt", "out.dat"}, d.path, "in.txt",
                                         Bytes(100000, 'a'), sig, ".veqkit-");
        EXPECT_EQ(status, -1) << "killed by signal " << sig;
        EXPECT_EQ(kit::read_file(d / "out.dat"), "old") << sig;
        EXPECT_EQ(kit::snapshot(d.path).size(), 2u) << "no temporary file left after signal " << sig;
    }
}

TEST(Txtconv, FullDeviceIsAWriteFailure)
{
    if (kit::foreign())
        GTEST_SKIP() << "/dev/full exists only on the native host";
    Dir d;
    kit::write_file(d / "in.txt", text);
    kit::Run r = d.txtconv({"in.txt", "/dev/full"});
    EXPECT_EQ(r.out, "\nCan't write the file /dev/full\n");
    EXPECT_EQ(r.status, 6);
    EXPECT_TRUE(kit::exists("/dev/full"));
}

TEST(Txtconv, WarnsOnceForEachKindOfChange)
{
    Dir d;
    kit::write_file(d / "in.txt", hex("41 0D 0A 42 F0 B3 5B 43 44 0A 45 0D 0A"));
    kit::Run r = d.txtconv({"in.txt", "out.txt"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "txtconv: in.txt: 1 byte(s) without a code in the game's encoding were replaced by '?',"
                     " the first at line 2, column 3\n"
                     "txtconv: in.txt: 1 '[' not at the end of a line: the two bytes behind each were dropped,"
                     " the first at line 2, column 4\n"
                     "txtconv: in.txt: 1 line feed(s) outside a CR LF line end stay line breaks (0x0A) in the"
                     " game, the first at line 2, column 7\n");
    EXPECT_EQ(kit::read_file(d / "out.txt"), hex("41 20 42 54 3F 0A 0A 45 20 0A"));

    kit::write_file(d / "in.txt", hex("41 0A 42 0A"));
    r = d.txtconv({"in.txt", "out.txt"});
    EXPECT_EQ(r.err, "txtconv: in.txt: 2 line feed(s) outside a CR LF line end stay line breaks (0x0A) in the"
                     " game, the first at line 1, column 2\n");
}

TEST(Txtconv, AWarningThatCannotBeWrittenIsAFailure)
{
    if (kit::foreign())
        GTEST_SKIP() << "/dev/full exists only on the native host";
    Dir d;
    kit::write_file(d / "in.txt", hex("41 B0"));
    kit::Run r = kit::run("/bin/sh", {"-c", "exec \"$0\" in.txt out.txt 2>/dev/full", kit::program("txtconv")},
                          d.path);
    EXPECT_EQ(r.status, 7);
}

} // namespace

namespace {

TEST(Txtconv, CyrillicFileNames)
{
    Dir d;
    kit::write_file(d / "глава1.txt", text);
    kit::Run r = d.txtconv({"глава1.txt", "глава1.dat"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(kit::read_file(d / "глава1.dat"), game);
    // The name as given: in the terminal's UTF-8 here; on Windows, whose
    // redirected output is code page 866, as code page 866.
    r = d.txtconv({"нет.txt", "x.dat"});
    EXPECT_EQ(r.out, cannot_open(kit::foreign() ? hex("AD A5 E2") + ".txt" : "нет.txt"));
}

} // namespace
