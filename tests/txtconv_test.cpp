// txtconv: the translation rules as byte cases on streams, and the run as
// a translator uses it.
#include "code_block.h"
#include "harness.h"
#include "memfile.h"
#include "textrules.h"
#include "txtconv.h"
#include "txtconv_model.h"

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <random>
#include <sys/stat.h>

using rules::Conv;
using rules::Warnings;

namespace fs = std::filesystem;
using kit::Bytes;
using kit::hex;

namespace {

// What one conversion leaves behind: the returned status, every byte written, and the tallies of
// silent changes. Rules looks at the first two, Warned at the third.
struct Converted {
    Conv result;
    Bytes out;
    Warnings w;
};

// Runs the conversion on real stdio streams instead of in-memory ones. Both files come from
// tmpfile, which opens them in binary update mode and deletes them on closing, so CR, LF and 0x1A
// reach the converter untouched and nothing is left on disk.
Converted convert_bytes(const Bytes &in)
{
    std::FILE *inp = std::tmpfile();
    std::FILE *outp = std::tmpfile();
    std::fwrite(in.data(), 1, in.size(), inp);
    // The input was just written through this same stream, so it must be repositioned before it
    // may be read, and the conversion has to start at the first byte.
    std::rewind(inp);
    Converted c;
    c.result = txtconv_convert(inp, outp, c.w);
    // The output stream now changes from writing to reading, which C allows only after a flush or
    // a repositioning; the rewind also puts the reader back at the first byte.
    std::fflush(outp);
    std::rewind(outp);
    // ch is an int so that a byte 0xFF in the output is not mistaken for EOF, which would cut the
    // result short.
    for (int ch; (ch = std::fgetc(outp)) != EOF;)
        c.out += static_cast<char>(ch);
    std::fclose(inp);
    std::fclose(outp);
    return c;
}

// One row of the byte table: input and expected output as hex text. The name becomes part of the
// test's name, so it has to be unique and made of letters, digits and underscores, as GoogleTest
// demands.
struct ByteCase {
    const char *name, *in, *out;
};
// GoogleTest finds this by argument lookup. PrintToStringParamName builds the test names from it,
// and a failure shows the name instead of the raw bytes of the struct.
void PrintTo(const ByteCase &c, std::ostream *os) { *os << c.name; }

class Rules : public testing::TestWithParam<ByteCase> {};

// Each row must convert with status done, even where a rule runs out of input. For "41 0D 0A" the
// CR gives 0x20 and takes the LF; as nothing follows, that last byte is handed out again and
// passes as itself, so the result is "41 20 0A".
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
    testing::PrintToStringParamName());
// clang-format on

// The table's rule, restated from the keyboard: each letter takes the
// Latin letter on its key; the six on punctuation keys take 0x80 to 0x8B.
Bytes expected_codes()
{
    // Position i here pairs with position i in keys: caps[0] is 0x89 and keys[0] is Q, so 0x89
    // turns into 0x51. Both strings must keep the same order and hold 26 entries.
    const char *caps = "\x89\x96\x93\x8A\x85\x8D\x83\x98\x99\x87\x94\x9B\x82\x80\x8F\x90\x8E\x8B\x84\x9F\x97\x91\x8C"
                       "\x88\x92\x9C"; // ЙЦУКЕНГШЩЗФЫВАПРОЛДЯЧСМИТЬ
    const char *keys = "QWERTYUIOPASDFGHJKLZXCVBNM";
    // The order matters here too, as the code is computed from the position: 0x81 at position 0
    // becomes 0x81, and 0x9E at position 5 becomes 0x81 + 10 = 0x8B.
    const char *punct = "\x81\x86\x95\x9A\x9D\x9E"; // БЖХЪЭЮ
    // Everything starts as '?', and the lines below overwrite what has a code. What is left, 0xB0
    // to 0xDF and 0xF2 to 0xFE, are the bytes without one.
    Bytes code(256, '?');
    for (int b = 0; b < 0x80; ++b)
        code[static_cast<std::size_t>(b)] = static_cast<char>(b);
    // These four override the ASCII identity set just above, so they must come after that loop.
    // They hold for a byte standing alone; what the CR and '[' rules take from the bytes behind
    // them cannot be shown in a table of single bytes.
    code[0x0D] = ' ';
    code[0x5B] = '\n';
    code[0x5D] = '\t';
    code[0x5F] = '\x02';
    // Code page 866 splits the small letters into two runs, 0xA0 to 0xAF and 0xE0 to 0xEF. So 0x89
    // + 0x20 gives 0xA9, while 0x96 + 0x50 gives 0xE6.
    auto small = [](unsigned char cap) { return cap < 0x90 ? cap + 0x20 : cap + 0x50; };
    for (int i = 0; i < 26; ++i) {
        auto cap = static_cast<unsigned char>(caps[i]);
        code[cap] = keys[i];
        // Adding 0x20 makes an ASCII capital small: 0xA9, the small partner of 0x89, gets 0x51 +
        // 0x20 = 0x71, a small q.
        code[static_cast<std::size_t>(small(cap))] = static_cast<char>(keys[i] + 0x20);
    }
    for (int i = 0; i < 6; ++i) {
        auto cap = static_cast<unsigned char>(punct[i]);
        code[cap] = static_cast<char>(0x81 + 2 * i);
        // On the punctuation keys the small letter has the even code just below its capital's odd
        // one: 0x9E has 0x8B, and its small form 0xEE has 0x8A.
        code[static_cast<std::size_t>(small(cap))] = static_cast<char>(0x80 + 2 * i);
    }
    // The letter Yo in both cases is not on any of the keys above and shares the code of the
    // letter Ye: 0xF0 gives T, as 0x85 does.
    code[0xF0] = 'T';
    code[0xF1] = 't';
    code[0xFF] = ' ';
    return code;
}

// The block loop's look-up pass both ways: the vector loop where this
// processor runs it, and the portable one.
class Translation : public testing::TestWithParam<bool> {
  protected:
    // The choice of loop is made through a free function and is not held in this object, so it
    // outlives the test. TearDown turns the vector loop on again, or the tests that follow would
    // run with whatever the last parameter chose.
    void SetUp() override { rules::use_vector_loop(GetParam()); }
    void TearDown() override { rules::use_vector_loop(true); }
};

// The lambda names the two instances Vector and Portable, so that a failure tells at once which
// loop gave the wrong bytes.
INSTANTIATE_TEST_SUITE_P(Loops, Translation, testing::Values(true, false),
                         [](const testing::TestParamInfo<bool> &i) { return i.param ? "Vector" : "Portable"; });

// One-byte texts keep the rules that look ahead out of play, so each result is a plain look-up: a
// lone 0x0D gives 0x20 and a lone 0x5B gives 0x0A.
TEST_P(Translation, EveryByteOnItsOwn)
{
    Bytes want = expected_codes();
    for (int b = 0; b < 256; ++b) {
        Converted c = convert_bytes(Bytes(1, static_cast<char>(b)));
        EXPECT_EQ(c.out, Bytes(1, want[static_cast<std::size_t>(b)])) << "input byte " << b;
    }
}

// The loop against the rules written out over an array, on random texts
// rich in the bytes that have rules, with a read or a write failing at a
// random place in some of them.
TEST_P(Translation, AgreesWithTheRulesOnRandomTextsAndFailures)
{
    // Most of these bytes start or take part in a rule; 0x80 and 0x41 stand for ordinary letters.
    // Drawing from so few values makes sequences such as 0D 0A 0C turn up often, which uniform
    // random bytes would hardly ever give.
    const unsigned char alphabet[] = {0x0D, 0x0A, 0x0C, 0x5B, 0x5D, 0x5F, 0xB0, 0xF0, 0xFF, 0x80, 0x41, 0x00};
    // The seed is fixed, and the standard defines the sequence mt19937 gives, so a failing round
    // number from the trace can be run again. Adding or removing a draw changes every text after
    // it.
    std::mt19937 rng(866);
    for (int round = 0; round < 20000; ++round) {
        kit::MemFile in, out;
        // Texts are 0 to 39 bytes long, so the empty one and those that end in the middle of a
        // rule are common.
        for (std::size_t n = rng() % 40; n > 0; --n)
            in.data += static_cast<char>(alphabet[rng() % sizeof alphabet]);
        // Taken from the whole input, before any failure is placed, so it is also the yardstick
        // for what a failed write left behind.
        const std::string want = kit::model(in.data);
        // Mode 0 has no failure, 1 fails a read and 2 fails a write. Every fourth round gets one
        // of the last two, so 5000 of the 20000 rounds have a failure planted.
        int mode = round % 4 == 3 ? 1 + static_cast<int>(rng() % 2) : 0;
        // The range goes from 0 to one past the input's size. A place beyond what the run reads or
        // writes is never reached, and such a round must end as done although a failure was
        // planted.
        std::size_t at = rng() % (in.data.size() + 2);
        (mode == 1 ? in : out).fail_at = mode ? at : SIZE_MAX;
        std::FILE *inp = kit::mem_open(in, "rb");
        std::FILE *outp = kit::mem_open(out, "wb");
        std::setvbuf(inp, nullptr, _IONBF, 0); // a failure exactly where it is placed
        std::setvbuf(outp, nullptr, _IONBF, 0);
        Warnings w;
        Conv conv = txtconv_convert(inp, outp, w);
        std::fclose(inp);
        std::fclose(outp);
        SCOPED_TRACE("round " + std::to_string(round));
        if (mode == 1 && at <= in.data.size()) // the read that finds the end fails too
            EXPECT_EQ(conv, Conv::read_error);
        else if (mode == 2 && at < want.size())
            EXPECT_EQ(conv, Conv::write_error);
        else
            EXPECT_EQ(conv, Conv::done);
        // On a read error the output is thrown away; what a failed write
        // left is the start of the conversion.
        if (conv != Conv::read_error) {
            // After a failed write only the start is compared: cutting the wanted bytes to the
            // length found proves that what did get out is right, without saying how much it
            // should be. Output longer than wanted fails as well, because substr cannot grow.
            EXPECT_EQ(out.data, conv == Conv::done ? want : want.substr(0, out.data.size()));
        }
        // One bad round is enough; a broken rule would otherwise report thousands of them.
        if (HasFailure())
            break;
    }
}

// The block loop with blocks of 1 to 9 bytes, so that every rule meets
// a block's edge at each of its bytes: the same bytes as the rules
// written out, and the same warnings, at the same places, as one block.
TEST_P(Translation, BlockEdgesChangeNothing)
{
    const unsigned char alphabet[] = {0x0D, 0x0A, 0x0C, 0x5B, 0x5D, 0x5F, 0xB0, 0xF0, 0xFF, 0x80, 0xE0, 0x41, 0x00};
    std::mt19937 rng(1251);
    // Calls the block loop directly, since txtconv_convert takes no block size. Both buffers are
    // as large as cap, one for the bytes read and one for their codes, and w collects the warnings
    // of this run alone.
    auto run = [](const std::string &text, std::size_t cap, Warnings &w) {
        kit::MemFile in{text}, out;
        std::FILE *inp = kit::mem_open(in, "rb");
        std::FILE *outp = kit::mem_open(out, "wb");
        std::vector<unsigned char> buf(cap), coded(cap);
        rules::FileInput fin{inp, buf.data(), coded.data(), cap};
        EXPECT_EQ(rules::convert_by_block(fin, outp, w), Conv::done);
        std::fclose(inp);
        std::fclose(outp);
        return out.data;
    };
    // Two tallies agree when the count and the place of the first change do. The place is what a
    // block edge could spoil most easily, as line and column have to be carried from one block
    // into the next.
    auto same = [](const rules::Tally &a, const rules::Tally &b) {
        return a.count == b.count && a.line == b.line && a.column == b.column;
    };
    // Each round converts the text once in a single block and then nine times in small ones, all
    // under the loop chosen by the fixture.
    for (int round = 0; round < 3000; ++round) {
        std::string text;
        for (std::size_t n = rng() % 50; n > 0; --n)
            text += static_cast<char>(alphabet[rng() % sizeof alphabet]);
        // The warnings of the single-block run are the standard for the small blocks, as the model
        // gives bytes only. A text has at most 49 bytes, far below the 65536 of that block.
        Warnings whole;
        const std::string want = run(text, 1 << 16, whole);
        // The reference run is itself held to the model first, so the comparisons below cannot
        // agree on a shared mistake in the bytes.
        ASSERT_EQ(want, kit::model(text));
        // The longest sequence a rule takes is five bytes, a form feed line such as 0D 0A 0C 0D
        // 0A. Sizes below five always split it and those above let it start at varying distances
        // from an edge.
        for (std::size_t cap = 1; cap <= 9; ++cap) {
            // A fresh object for each size: the tallies count up, so one reused from the last size
            // would hold double the count.
            Warnings w;
            ASSERT_EQ(run(text, cap, w), want) << "blocks of " << cap << ", round " << round;
            for (rules::Tally Warnings::*t : {&Warnings::unmapped, &Warnings::bracket, &Warnings::lone_lf,
                                              &Warnings::lone_ff, &Warnings::cr_drop, &Warnings::ff_drop})
                ASSERT_TRUE(same(w.*t, whole.*t)) << "blocks of " << cap << ", round " << round;
            // This is a plain counter without a place, so it is compared by itself and not in the
            // loop over the tallies.
            ASSERT_EQ(w.utf8_leads, whole.utf8_leads);
        }
    }
}

// What a Tally should hold: the count and the first place.
struct Want {
    // For example {2, 3, 2} for 41 0D 0A 0D 0A 42 B0 43 0D 0A B1: two bytes have no code, and the
    // first, B0, is the second byte of the third line. Where nothing is counted, line and column
    // are expected to stay 0.
    std::uint64_t count, line, column;
};
// One row of the warning table. The kind is a pointer to a member of Warnings, so a single test
// body can check whichever tally the row is about.
struct WarnCase {
    const char *name, *in;
    rules::Tally Warnings::*kind;
    Want want;
    rules::Tally Warnings::*also = nullptr; // a second kind that the same bytes show
};
void PrintTo(const WarnCase &c, std::ostream *os) { *os << c.name; }

class Warned : public testing::TestWithParam<WarnCase> {};

// Every silent change is counted, with the place of the first (line and
// column from 1, lines ending at LF); what is no loss is not counted.
TEST_P(Warned, CountsAndFindsTheFirst)
{
    // Reads the tally the row names and then makes sure the others stayed empty, so a change
    // counted under the wrong kind fails even if its own count is right.
    const WarnCase &c = GetParam();
    Converted got = convert_bytes(hex(c.in));
    // The member access in c.kind binds tighter than the .* operator, so this picks the member
    // c.kind from got.w without parentheses.
    const rules::Tally &t = got.w.*c.kind;
    EXPECT_EQ(t.count, c.want.count);
    EXPECT_EQ(t.line, c.want.line);
    EXPECT_EQ(t.column, c.want.column);
    // Each case shows one kind of change only.
    for (auto other : {&Warnings::unmapped, &Warnings::bracket, &Warnings::lone_lf, &Warnings::lone_ff,
                       &Warnings::cr_drop, &Warnings::ff_drop}) {
        // A row without a second kind leaves also null, which equals none of the members, so all
        // five others are checked then.
        if (other != c.kind && other != c.also) {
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
        WarnCase{"LineFeedAfterADroppedCr", "61 0D 0D 0A 62", &Warnings::lone_lf, {1, 1, 4}, &Warnings::cr_drop},
        // Old Mac line ends: the first byte of every line is lost.
        WarnCase{"CrAloneDropsTheNextByte", "41 0D 42 43 0D 44 45", &Warnings::cr_drop, {2, 1, 3}},
        WarnCase{"CrAtTheEndDropsNothing", "41 0D", &Warnings::cr_drop, {0, 0, 0}},
        // "\fPage 2", as exported documents break pages.
        WarnCase{"FormFeedWithTextBehind", "41 0D 0A 0C 53 74 72 0D 0A", &Warnings::ff_drop, {1, 2, 3}},
        WarnCase{"FormFeedLastDropsNothing", "41 0D 0A 0C 0D", &Warnings::ff_drop, {0, 0, 0}},
        WarnCase{"TrailingLineFeedOfTheStepBackIsNoChange", "61 0D 0A 62 0D 0A", &Warnings::lone_lf, {0, 0, 0}},
        WarnCase{"CrLfTextHasNone", "61 0D 0A 0C 0D 0A 62 0D 0A 0D 0A", &Warnings::lone_lf, {0, 0, 0}},
        WarnCase{"FormFeedInsideALine", "61 0D 0A 62 0C 63 0C", &Warnings::lone_ff, {2, 2, 2}},
        WarnCase{"FormFeedLineIsAPageBreak", "61 0D 0A 0C 0D 0A 62", &Warnings::lone_ff, {0, 0, 0}}),
    testing::PrintToStringParamName());
// clang-format on

// ---- the run, as a translator uses it

// The second letter of "аpгументов" is a Latin p, byte for byte the
// program's message.
const Bytes too_few = kit::cp866("\nМало аpгументов.\n");
// Unlike too few arguments, which end the run with status 1, this is only a notice on standard
// output: the first two names are still used, and the status is that of the conversion.
const Bytes too_many = kit::cp866("\nМного аpгументов.\n");
// The same sentence serves both names: with status 2 when the input cannot be opened, with 3 when
// the output cannot be made. The name is repeated as it was given.
Bytes cannot_open(const std::string &name) { return "\nCan't open the file " + name + "\n"; }

// A text that meets most of the rules at once, 17 bytes long: six letters, a line end, an empty
// line, '[' at a line end, ']' and '_', then a line end as the last thing in the input.
const Bytes text = hex("8F E0 A8 A2 A5 E2 0D 0A 0D 0A 5B 0D 0A 5D 5F 0D 0A"); // "Привет" ...
// What the text above becomes. The two line ends give 20 20, the '[' gives 0A and swallows its CR
// LF, ']' and '_' give 09 02, and the closing CR LF gives 20 0A, because its LF is the last byte
// and is read a second time.
const Bytes game = hex("47 68 62 64 74 6E 20 20 0A 09 02 20 0A");

// A scratch folder that the program is run in, so the tests can pass plain relative names and then
// list everything the run left there.
struct Dir : kit::Scratch {
    kit::Run txtconv(const std::vector<std::string> &args, const Bytes &in = {}) const
    {
        return kit::run(kit::program("txtconv"), args, path, in);
    }
};

using Files = std::vector<std::pair<std::string, Bytes>>;

// One row of the run table: what lies in the folder before, the command line, and all that may be
// seen afterwards. Both output streams, the status and the folder are compared whole, so an extra
// message or a stray file fails the row.
struct RunCase {
    const char *name;
    std::vector<std::string> args;
    Files before;
    Bytes out, err;
    // The rows use 0 for a finished run, 1 for a wrong command line, 2 for an input that does not
    // open, 3 for an output that cannot be made or is kept, 4 for output equal to input, 5 for a
    // failed read, 6 for a failed write and 8 for a refusal under --strict. A warning that cannot
    // be written, 7, has a test of its own below.
    int status;
    Files after;                                 // every file and folder afterwards: no temporary file among them
    bool posix_only = false;                     // devices, pipes and names of the POSIX host
    std::function<void(const Dir &)> setup = {}; // links and folders
    Bytes in = {};                               // standard input
};
void PrintTo(const RunCase &c, std::ostream *os) { *os << c.name; }

class Runs : public testing::TestWithParam<RunCase> {};

// The order is files, then setup, then the run, then the comparison; the folder is new for each
// row, so rows cannot disturb each other.
TEST_P(Runs, PrintExactlyAndLeaveExactlyTheseFiles)
{
    const RunCase &c = GetParam();
    if (c.posix_only && kit::foreign())
        GTEST_SKIP() << "devices, pipes and names of the POSIX host";
    Dir d;
    for (const auto &[name, bytes] : c.before)
        kit::write_file(d / name, bytes);
    // Runs after the files are written because links may need them: a hard link can only be made
    // to a file that exists.
    if (c.setup)
        c.setup(d);
    kit::Run r = d.txtconv(c.args, c.in);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(r.status, c.status);
    // Rows list their files in whatever order reads well, such as in.txt before hard.txt, so a
    // copy is sorted to match the order of the snapshot.
    Files after = c.after;
    std::sort(after.begin(), after.end());
    EXPECT_EQ(kit::snapshot(d.path), after);
}

// This and the next two are built from text and game when the program starts, in order of
// definition, so they have to stay below them.
const Files in_only{{"in.txt", text}};
// The old output has 22 bytes and the new one 13, so writing over it without cutting it off would
// leave a tail that the comparison finds.
const Files in_old{{"in.txt", text}, {"out.dat", "a much longer old text"}};
// The input is listed here too: a successful run must leave it byte for byte as it was.
const Files converted{{"in.txt", text}, {"out.dat", game}};
// The name is the one given for the output, so ./in.txt is reported as ./in.txt. These rows expect
// status 4, nothing on standard error and both names still holding the text.
const Bytes same_file(const char *name)
{
    return "\nCan't write the file " + std::string(name) + ": it is the input file\n";
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Table, Runs,
    testing::Values(
        RunCase{"ConvertsSilently", {"in.txt", "out.dat"}, in_only, "", "", 0, converted},
        RunCase{"ReplacesAnExistingOutput", {"in.txt", "out.dat"}, in_old, "", "", 0, converted},
        RunCase{"EmptyInputEmptiesTheOutput", {"e.txt", "out.dat"}, {{"e.txt", ""}, {"out.dat", "old"}}, "", "", 0,
                {{"e.txt", ""}, {"out.dat", ""}}},
        RunCase{"EmptyInputMakesAnEmptyOutput", {"e.txt", "new.txt"}, {{"e.txt", ""}}, "", "", 0,
                {{"e.txt", ""}, {"new.txt", ""}}},
        RunCase{"NoArgumentsTouchNothing", {}, in_old, too_few, "", 1, in_old},
        RunCase{"OneArgumentTouchesNothing", {"in.txt"}, in_old, too_few, "", 1, in_old},
        RunCase{"TooManyArgumentsWarnThenConvert", {"in.txt", "out.dat", "extra"}, in_only, too_many, "", 0, converted},
        RunCase{"TooManyAndAMissingInput", {"missing.txt", "out.dat", "extra"}, {}, too_many + cannot_open("missing.txt"),
                "", 2, {}},
        RunCase{"MissingInputCreatesNoOutput", {"missing.txt", "new.txt"}, {}, cannot_open("missing.txt"), "", 2, {}},
        RunCase{"MissingInputKeepsTheOutput", {"missing.txt", "out.dat"}, {{"out.dat", "keep me"}},
                cannot_open("missing.txt"), "", 2, {{"out.dat", "keep me"}}},
        RunCase{"OutputInAMissingFolder", {"in.txt", "no/such/out.dat"}, in_only, cannot_open("no/such/out.dat"),
                "txtconv: no/such/out.dat: cannot create a file in no/such: No such file or directory; make the folder"
                " first, or name one that is there; the output is"
                " replaced only when whole\n", 3, in_only},
        RunCase{"OutputIsAFolder", {"in.txt", "sub"}, in_only, cannot_open("sub"), "txtconv: sub: Is a directory\n", 3,
                {{"in.txt", text}, {"sub", "<dir>"}}, false, [](const Dir &d) { fs::create_directory(d / "sub"); }},
        // txtconv *.866 with two or three texts: the second is a source.
        RunCase{"OutputHoldingATextIsKept", {"a.866", "b.866"}, {{"a.866", text}, {"b.866", text}},
                "\nCan't write the file b.866: it holds a text, not a game text; delete it first to replace it, or use --force\n",
                "txtconv: b.866: kept: it has the input's own extension\n", 3, {{"a.866", text}, {"b.866", text}}},
        RunCase{"ThreeTextsKeepTheSecond", {"a.866", "b.866", "c.866"}, {{"a.866", text}, {"b.866", text}, {"c.866", text}},
                too_many + "\nCan't write the file b.866: it holds a text, not a game text; delete it first to replace it, or use --force\n",
                "txtconv: b.866: kept: it has the input's own extension\n", 3, {{"a.866", text}, {"b.866", text}, {"c.866", text}}},
        RunCase{"OutputIsTheInput", {"in.txt", "in.txt"}, in_only, same_file("in.txt"), "", 4, in_only},
        RunCase{"OutputIsTheInputByAnotherName", {"in.txt", "./in.txt"}, in_only, same_file("./in.txt"), "", 4, in_only},
        RunCase{"OutputIsAHardLinkToTheInput", {"in.txt", "hard.txt"}, in_only, same_file("hard.txt"), "", 4,
                {{"in.txt", text}, {"hard.txt", text}}, false,
                [](const Dir &d) { fs::create_hard_link(d / "in.txt", d / "hard.txt"); }},
        RunCase{"OutputIsASymbolicLinkToTheInput", {"in.txt", "soft.txt"}, in_only, same_file("soft.txt"), "", 4,
                {{"in.txt", text}, {"soft.txt", text}}, false,
                [](const Dir &d) { fs::create_symlink("in.txt", d / "soft.txt"); }},
        // Ends in CR LF, so the step back at the end of the input is needed.
        RunCase{"PipeInputConvertsAsAFileWould", {"/dev/stdin", "out.dat"}, {}, "", "", 0,
                {{"out.dat", hex("47 68 62 64 74 6E 20 20 0A 09 02 20 41 20 0A")}}, true, {}, text + hex("41 0D 0A")},
        RunCase{"UnreadableInputKeepsTheOutput", {"chapter", "out.dat"}, {{"out.dat", "old"}},
                "\nCan't read the file chapter\n", "txtconv: chapter: Is a directory; nothing was written to out.dat\n", 5, {{"chapter", "<dir>"}, {"out.dat", "old"}}, true,
                [](const Dir &d) { fs::create_directory(d / "chapter"); }},
        RunCase{"FullDeviceIsAWriteFailure", {"in.txt", "/dev/full"}, in_only, "\nCan't write the file /dev/full\n",
                "txtconv: /dev/full: No space left on device\n", 6, in_only, true},
        RunCase{"WarnsOnceForEachKindOfChange", {"in.txt", "out.dat"}, {{"in.txt", hex("41 0D 0A 42 F0 B3 5B 43 44 0A 45 0D 0A")}},
                "",
                "in.txt:2:3: warning: 1 byte(s) without a code in the game's encoding were replaced by '?' (the first of them here)\n"
                "in.txt:2:4: warning: 1 '[' not at the end of a line: the two characters behind each were dropped (the first of them here)\n"
                "in.txt:2:7: warning: 1 line feed(s) outside a CR LF line end stay line breaks (0x0A) in the game (the first of them here)\n",
                0, {{"in.txt", hex("41 0D 0A 42 F0 B3 5B 43 44 0A 45 0D 0A")}, {"out.dat", hex("41 20 42 54 3F 0A 0A 45 20 0A")}}},
        // "Привет" CR LF in UTF-8: a translator's text given to the wrong tool.
        RunCase{"SaysWhenTheTextLooksLikeUtf8", {"in.txt", "out.dat"}, {{"in.txt", "Привет\r\n"}}, "",
                "in.txt:1:1: warning: 9 byte(s) without a code in the game's encoding were replaced by '?' (the first of them here)\n"
                "in.txt:1:3: warning: byte(s) without a code in the game's encoding were replaced by '?' (here too)\n"
                "in.txt:1:5: warning: byte(s) without a code in the game's encoding were replaced by '?' (here too)\n"
                "in.txt:1:6: warning: byte(s) without a code in the game's encoding were replaced by '?' (here too)\n"
                "in.txt:1:7: warning: byte(s) without a code in the game's encoding were replaced by '?' (here too)\n"
                "in.txt:1:8: warning: byte(s) without a code in the game's encoding were replaced by '?' (here too)\n"
                "in.txt:1:9: warning: byte(s) without a code in the game's encoding were replaced by '?' (here too)\n"
                "in.txt:1:10: warning: byte(s) without a code in the game's encoding were replaced by '?' (here too)\n"
                "in.txt:1:11: warning: byte(s) without a code in the game's encoding were replaced by '?' (here too)\n"
                "txtconv: in.txt: this looks like a text in UTF-8; mktext converts it\n",
                0, {{"in.txt", "Привет\r\n"}, {"out.dat", hex("3F 5A 3F 46 3F 3F 3F 3F 3F 3F 3F 44 20 0A")}}},
        RunCase{"StrictRefusesAWarningAndKeepsTheOutput", {"--strict", "in.txt", "out.dat"},
                {{"in.txt", hex("41 0A 42")}, {"out.dat", "old"}},
                "\nNothing was written to out.dat: --strict, and the text has warnings\n",
                "in.txt:1:2: warning: 1 line feed(s) outside a CR LF line end stay line breaks (0x0A) in the game"
                " (the first of them here)\n",
                8, {{"in.txt", hex("41 0A 42")}, {"out.dat", "old"}}},
        RunCase{"StrictConvertsAWholeText", {"--strict", "in.txt", "out.dat"}, in_only, "", "", 0, converted},
        RunCase{"WarnsForLineFeedsAlone", {"in.txt", "out.dat"}, {{"in.txt", hex("41 0A 42 0A")}}, "",
                "in.txt:1:2: warning: 2 line feed(s) outside a CR LF line end stay line breaks (0x0A) in the game (the first of them here)\n"
                "in.txt:2:2: warning: line feed(s) outside a CR LF line end stay line breaks (0x0A) in the game (here too)\n",
                0, {{"in.txt", hex("41 0A 42 0A")}, {"out.dat", hex("41 0A 42 0A")}}},
        RunCase{"WarnsForFormFeedsInsideALine", {"in.txt", "out.dat"}, {{"in.txt", hex("41 0C 42")}}, "",
                "in.txt:1:2: warning: 1 form feed(s) not alone on a line, or right behind a line-end '[' (which takes the line end before it), stay 0x0C, which the game does not take for a page break (the first of them here)\n",
                0, {{"in.txt", hex("41 0C 42")}, {"out.dat", hex("41 0C 42")}}}),
    testing::PrintToStringParamName());
// clang-format on

// --help with more is a wrong command line (the table of every program's
// command lines is cli_test's); a file of that name is named so that it
// is not the first word.
TEST(Txtconv, AFileNamedLikeAnOptionIsNamedWithAFolder)
{
    Dir d;
    kit::write_file(d / "--help", text);
    // The file exists and would convert, yet as the first word its name is read as the option, and
    // an option followed by more is an error. The check below makes sure no output was begun.
    EXPECT_EQ(d.txtconv({"--help", "out.dat"}).status, 1);
    EXPECT_FALSE(kit::exists(d / "out.dat"));
    EXPECT_EQ(d.txtconv({"./--help", "out.dat"}).status, 0);
    EXPECT_EQ(kit::read_file(d / "out.dat"), game);
}

TEST(Txtconv, AFailedWriteLeavesTheOldOutputAndTheLinkToIt)
{
    if (kit::foreign())
        GTEST_SKIP() << "a file size limit and symbolic links of the POSIX host";
    Dir d;
    // Repeated to just over 200000 bytes, the text gives 12 bytes of output for each 17 of input,
    // about 141000 in all, which is well above the size limit set below.
    Bytes big;
    while (big.size() < 200000)
        big += text;
    kit::write_file(d / "in.txt", big);
    kit::write_file(d / "texts/old.dat", "old");
    // A relative link target is resolved from the folder the link is in, so this points to
    // texts/old.dat under the scratch folder.
    fs::create_symlink("texts/old.dat", d / "out.dat");
    // The limit of 100 blocks is 51200 or 102400 bytes, depending on the shell's block size, and
    // the output exceeds both. Going over it would normally kill the process with SIGXFSZ;
    // ignoring that signal, which exec passes on, turns it into a write that fails. The program's
    // path arrives as $0, so it needs no quoting inside the script.
    kit::Run r = kit::run(
        "/bin/sh", {"-c", "ulimit -f 100; trap '' XFSZ; exec \"$0\" in.txt out.dat", kit::program("txtconv")}, d.path);
    EXPECT_EQ(r.out, "\nCan't write the file out.dat\n");
    EXPECT_EQ(r.status, 6);
    // The link itself must survive: replacing out.dat by name would have put a regular file in its
    // place and left the real one behind.
    EXPECT_TRUE(fs::is_symlink(d / "out.dat"));
    EXPECT_EQ(kit::read_file(d / "texts/old.dat"), "old");
    // Looks in the folder of the link's target, where one entry, old.dat, is all there may be.
    EXPECT_EQ(kit::snapshot(d / "texts").size(), 1u) << "no temporary file left";
}

TEST(Txtconv, ReplacesTheFileALinkPointsToAndKeepsItsMode)
{
    if (kit::foreign())
        GTEST_SKIP() << "symbolic links and permission bits of the POSIX host";
    Dir d;
    kit::write_file(d / "in.txt", text);
    kit::write_file(d / "texts/old.dat", "old");
    // Mode 0640 is neither the 0644 a new file gets under the common umask of 022 nor the 0600 of
    // a mkstemp file, so a replacement that forgot to copy the mode would be noticed.
    fs::permissions(d / "texts/old.dat", fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    fs::create_symlink("texts/old.dat", d / "out.dat");
    EXPECT_EQ(d.txtconv({"in.txt", "out.dat"}).status, 0);
    EXPECT_TRUE(fs::is_symlink(d / "out.dat"));
    // Read through the real path and not through the link, which shows that the bytes went to the
    // file behind it.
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
    // A device cannot be written aside and renamed into place as a file can, so the bytes have to
    // go straight into it and turn up in the captured output, with nothing else mixed in.
    kit::Run r = d.txtconv({"in.txt", "/dev/stdout"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, game);
    EXPECT_EQ(d.txtconv({"in.txt", "/dev/null"}).status, 0);
    // Under an account allowed to write in /dev, replacing by name would turn the null device into
    // a regular file; this would show it.
    EXPECT_TRUE(fs::is_character_file("/dev/null"));
}

// The system's own list of signals (kill -l): each one that ends the
// program leaves the old output and no temporary file (NewFile
// invariant 7); one that does not lets the run finish.
TEST(Txtconv, StoppedBySignalsLeavesTheOldOutputAndNoTemporaryFile)
{
    if (kit::foreign() || !kit::exists("/bin/bash"))
        GTEST_SKIP() << "POSIX signals and FIFOs";
    std::vector<std::pair<int, std::string>> signals;
    // Bash prints several "number) name" pairs on a line with tabs between them; tr puts each on a
    // line of its own. The other shells print the list in other forms, hence the check for bash
    // above.
    if (std::FILE *p = popen("/bin/bash -c 'kill -l' | tr '\\t' '\\n'", "r")) {
        char line[64];
        while (std::fgets(line, sizeof line, p)) {
            int n = 0;
            char name[32];
            // Both the number and the name must be read, which skips blank lines. The width 31
            // leaves room for the closing zero in name.
            if (std::sscanf(line, " %d) %31s", &n, name) == 2)
                signals.emplace_back(n, name);
        }
        pclose(p);
    }
    // Without this, a list that could not be read would leave the loop below with nothing to do.
    ASSERT_GT(signals.size(), 30u);
    int ended = 0;
    for (const auto &[sig, name] : signals) {
        // Stopped, not ended; and SIGKILL cannot be caught.
        if (name == "SIGKILL" || name == "SIGSTOP" || name == "SIGTSTP" || name == "SIGTTIN" || name == "SIGTTOU")
            continue;
        SCOPED_TRACE(name);
        Dir d;
        // A FIFO as the input keeps the run going: it has no end until its writer closes it, so a
        // signal can arrive while the conversion is unfinished. A regular file this small would be
        // done too soon.
        ASSERT_EQ(mkfifo((d / "in.txt").c_str(), 0644), 0);
        kit::write_file(d / "out.dat", "old");
        // 100000 bytes are more than the 65536 a Linux pipe holds by default, so they cannot all
        // wait in the FIFO unread.
        int status = kit::run_and_signal(kit::program("txtconv"), {"in.txt", "out.dat"}, d.path, "in.txt",
                                         Bytes(100000, 'a'), sig, ".veqkit-");
        // Ended by the signal, or by what handled it before the program
        // (a sanitizer reports a SIGSEGV and exits with a status of its own).
        if (status != 0) {
            // Only runs that ended badly are counted and must have kept the old output. Signals
            // ignored by default, such as SIGCHLD and SIGWINCH, end with status 0 and may replace
            // it.
            ++ended;
            EXPECT_EQ(kit::read_file(d / "out.dat"), "old");
        }
        // The two entries are the FIFO and out.dat, and this holds whether the signal ended the
        // run or not.
        EXPECT_EQ(kit::snapshot(d.path).size(), 2u) << "no temporary file left";
    }
    // Linux has 31 ordinary signals, so more than 40 can only be reached with the real-time ones.
    // Bash usually lists 62 there; less the 5 skipped above and the 4 ignored by default, 53 are
    // left.
    EXPECT_GT(ended, 40) << "the real-time signals end a program too";
}

TEST(Txtconv, AWarningThatCannotBeWrittenIsAFailure)
{
    if (kit::foreign())
        GTEST_SKIP() << "/dev/full exists only on the native host";
    Dir d;
    // B0 has no code, so this text produces exactly one warning to write.
    kit::write_file(d / "in.txt", hex("41 B0"));
    // Every write to /dev/full fails for lack of space, so the conversion itself succeeds and only
    // the message is lost. That has its own status, so a caller never takes silence for a text
    // without warnings.
    kit::Run r = kit::run("/bin/sh", {"-c", "exec \"$0\" in.txt out.dat 2>/dev/full", kit::program("txtconv")}, d.path);
    EXPECT_EQ(r.status, 7);
}

// The vector look-up pass gives the portable one's bytes at every length
// and alignment, for every byte value.
TEST(CodeBlock, VectorLoopEqualsThePortableOne)
{
    std::mt19937 rng(32);
    // Room for 576 bytes: the first 256 hold each value once, in order, and the rest are random.
    std::vector<unsigned char> from(512 + 64), a(from.size()), b(from.size());
    for (std::size_t i = 0; i < from.size(); ++i)
        from[i] = static_cast<unsigned char>(i < 256 ? i : rng());
    // A call with length 0 touches no data and only tells whether the vector loop can run here.
    if (!rules::code_block_vector(from.data(), a.data(), 0))
        GTEST_SKIP() << "no AVX2 on this processor, or not an x86-64 build";
    // An AVX2 register holds 32 bytes, so offsets 0 to 31 cover each alignment against it. Lengths
    // go one by one up to 80, past two full registers and a remainder, and then by 37, an odd step
    // that keeps changing the remainder: 117, 154 and so on.
    for (std::size_t at = 0; at < 32; ++at)
        for (std::size_t n = 0; n + at <= from.size(); n += n < 80 ? 1 : 37) {
            // Both buffers get the same filler, and whole buffers are compared, so a loop that
            // writes before its start or beyond its length is caught as well as one that gives a
            // wrong code.
            std::fill(a.begin(), a.end(), 0xEE);
            std::fill(b.begin(), b.end(), 0xEE);
            rules::code_block_vector(from.data() + at, a.data() + at, n);
            rules::code_block_portable(from.data() + at, b.data() + at, n);
            ASSERT_EQ(a, b) << "at " << at << ", " << n << " bytes";
        }
}

} // namespace

namespace {

TEST(Txtconv, CyrillicFileNames)
{
    Dir d;
    // The source has the name in UTF-8. The run must open and create files under such names, not
    // merely print them.
    kit::write_file(d / "глава1.txt", text);
    kit::Run r = d.txtconv({"глава1.txt", "глава1.dat"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(kit::read_file(d / "глава1.dat"), game);
    // The name as given: in the terminal's UTF-8 here; on Windows, whose
    // redirected output is code page 866, as code page 866.
    r = d.txtconv({"нет.txt", "x.dat"});
    // The three bytes AD A5 E2 are the same word in code page 866, so the expected message differs
    // between hosts only in how the name is encoded.
    EXPECT_EQ(r.out, cannot_open(kit::foreign() ? hex("AD A5 E2") + ".txt" : "нет.txt"));
}

} // namespace

namespace {

// A translator's text in the encodings Notepad and old Unix systems
// save, given to txtconv: converted by the code page 866 rules, and the
// encoding named.
TEST(Txtconv, NamesTheEncodingARealTextIsIn)
{
    auto pages = kit::russian_man_pages(1);
    if (pages.empty())
        GTEST_SKIP() << "no Russian man pages on this machine";
    Dir d;
    // Each pair holds the character set to encode the page in and the name the message must use
    // for it. The TRANSLIT suffix makes iconv put a near match for characters the set lacks, where
    // it would otherwise fail on a dash or a quotation mark.
    for (auto [charset, said] :
         {std::pair{"WINDOWS-1251//TRANSLIT", "windows-1251"}, std::pair{"KOI8-R//TRANSLIT", "koi8-r"}}) {
        kit::write_file(d / "brief.txt", kit::encoded(pages[0], charset));
        kit::Run r = d.txtconv({"brief.txt", "brief.dat"});
        EXPECT_EQ(r.status, 0);
        // Searched for within the error output, not compared whole, because the other warnings
        // depend on the page that this machine happens to have.
        EXPECT_NE(r.err.find(std::string("txtconv: brief.txt: this looks like a text in ") + said +
                             ", not code page 866; mktext --from " + said + " converts it\n"),
                  Bytes::npos)
            << r.err;
        // Removed so that the next encoding starts without an output from the one before.
        fs::remove(d / "brief.dat");
    }
    kit::write_file(d / "brief.txt", kit::encoded(pages[0], "UTF-16LE"));
    EXPECT_NE(d.txtconv({"brief.txt", "brief.dat"}).err.find("this looks like a text in UTF-16"), Bytes::npos);
    fs::remove(d / "brief.dat");
    // The counter-check: the same page in the encoding the tool expects must not draw the hint, or
    // the message would say nothing in the cases above.
    kit::write_file(d / "brief.txt", kit::encoded(pages[0], "CP866//TRANSLIT"));
    EXPECT_EQ(d.txtconv({"brief.txt", "brief.dat"}).err.find("this looks like"), Bytes::npos);
}

} // namespace
