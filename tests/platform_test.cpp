// The platform layer's decisions, apart from the calls that feed them.
#include "checked.h"
#include "cmdline.h"
#include "console.h"
#include "cp866.h"
#include "files.h"
#include "harness.h"
#include "output.h"

#include <cerrno>
#include <gtest/gtest.h>
#include <memory>
#include <vector>

namespace {

struct PauseCase {
    const char *name;
    unsigned processes;
    bool in, out, wine;
    bool pause;
};
void PrintTo(const PauseCase &c, std::ostream *os) { *os << c.name; }

class Pause : public testing::TestWithParam<PauseCase> {};

TEST_P(Pause, OnlyInAConsoleOfItsOwn)
{
    const PauseCase &c = GetParam();
    EXPECT_EQ(plat::wants_pause(c.processes, c.in, c.out, c.wine), c.pause);
}

INSTANTIATE_TEST_SUITE_P(Table, Pause,
                         testing::Values(PauseCase{"DoubleClickedInExplorer", 1, true, true, false, true},
                                         PauseCase{"StartedFromACommandPrompt", 2, true, true, false, false},
                                         PauseCase{"StartedFromABatchFileInAPrompt", 3, true, true, false, false},
                                         PauseCase{"ShortcutWithOutputRedirected", 1, true, false, false, false},
                                         PauseCase{"InputFromAFile", 1, false, true, false, false},
                                         PauseCase{"NoConsoleAtAll", 0, false, false, false, false},
                                         PauseCase{"ProcessListFailed", 0, true, true, false, false},
                                         PauseCase{"WineOnAUnixTerminal", 1, true, true, true, false}),
                         testing::PrintToStringParamName());

TEST(Cp866, TextsAreEncodedByTheCompiler)
{
    constexpr plat::Cp866 t("Привет, Ёж! ё №\n");
    EXPECT_EQ(kit::Bytes(t.text), kit::cp866("Привет, Ёж! ё №\n"));
    static_assert(plat::cp866_byte(0x0416) == 0x86); // Ж
    static_assert(plat::cp866_byte(0x20AC) == -1);   // no euro sign
    // Packed: the same bytes, in no more room than they need.
    EXPECT_EQ(kit::Bytes(plat::cp866<"Привет, Ёж! ё №\n">), kit::Bytes(t.text));
    static_assert(sizeof(plat::packed<"Привет">) == 7);
}

// NewFile invariant 6: commit_all takes at most NewFile::most outputs
// and refuses more with EINVAL, removing what they wrote.
TEST(NewFile, CommitAllRefusesMoreOutputsThanItCanPutBack)
{
    kit::Scratch d;
    std::vector<std::unique_ptr<plat::NewFile>> files;
    std::vector<plat::NewFile *> all;
    for (std::size_t i = 0; i <= plat::NewFile::most; ++i) {
        files.push_back(std::make_unique<plat::NewFile>(d / ("out" + std::to_string(i))));
        if (i < plat::NewFile::most) {
            ASSERT_NE(files.back()->open(), nullptr) << files.back()->why();
        }
        all.push_back(files.back().get());
    }
    errno = 0;
    EXPECT_EQ(plat::NewFile::commit_all(all.data(), all.size()), -1);
    EXPECT_EQ(errno, EINVAL);
    EXPECT_EQ(kit::names(d.path), std::vector<std::string>{});
}

// The names in messages: control characters escaped, all else kept.
// The tests' builds check the invariants as they run: a broken one
// stops the program at once, naming itself and its place, so that the
// fault-injection tests would see it at whichever call they fail.
TEST(Invariants, ABrokenOneStopsTheProgramWithItsName)
{
#if defined(KIT_CHECKED)
    const int one = 1;
    EXPECT_DEATH(KIT_ASSERT(one == 2, "P1, made up"), "invariant broken: P1, made up: one == 2");
    KIT_ASSERT(one == 1, "P1, made up"); // a kept one costs nothing more
#else
    GTEST_SKIP() << "invariants are checked only in a build with KIT_CHECKED";
#endif
}

TEST(Shown, EscapesControlCharactersInNames)
{
    EXPECT_EQ(plat::shown("a\nb\tc\x1b[2J\x7f\\d.txt"), "a\\nb\\tc\\033[2J\\177\\d.txt");
    EXPECT_EQ(plat::shown("глава 1.txt"), "глава 1.txt");
}

// Why an executable cannot be opened for update, for the cause line: a
// read-only disk and too many open files are said as what they are,
// never as a read-only file or a missing one.
TEST(UpdateRefusal, NamesTheDiskAndTheDescriptorsForWhatTheyAre)
{
    kit::Scratch d;
    kit::write_file(d / "game.exe", "MZ");
    EXPECT_EQ(plat::update_refusal(d / "game.exe", EROFS), plat::Refusal::read_only_disk);
    EXPECT_EQ(plat::update_refusal(d / "game.exe", EMFILE), plat::Refusal::too_many_files);
    EXPECT_EQ(plat::update_refusal(d / "gone.exe", ENFILE), plat::Refusal::too_many_files);
    EXPECT_EQ(plat::update_refusal(d / "gone.exe", ENOENT), plat::Refusal::missing);
}

} // namespace

// The progress line: dots on a terminal once the run has taken its time,
// cleared before the run's next line and at its end, and started again
// when a line is full; nothing at all
// where the output is no terminal, or the run is short.
TEST(Progress, DotsOnlyOnATerminalAndClearedBeforeTheNextLine)
{
    const std::uint64_t step = plat::Progress::progress_step;
    const struct {
        const char *name;
        bool terminal;
        std::uint32_t after_ms;
        const char *expected;
    } cases[] = {
        {"a terminal", true, 0, "...\r   \rdone\n"},
        {"redirected", false, 0, "done\n"},
        {"a short run", true, 3600000, "done\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        std::FILE *f = std::tmpfile();
        ASSERT_NE(f, nullptr);
        {
            plat::Progress p(f, c.terminal, c.after_ms);
            plat::Progress second(f, true, 0); // one line a run: the second says nothing
            plat::progressed(step - 1);
            plat::progressed(2 * step + 1);
            plat::say(f, "done\n");
            second.add(10 * step);
        }
        std::rewind(f);
        std::string got;
        for (int ch; (ch = std::getc(f)) != EOF;)
            got += static_cast<char>(ch);
        std::fclose(f);
        EXPECT_EQ(got, c.expected);
    }
    plat::progressed(step); // no run: nothing to tell, and no crash
    // A long run: a full line starts again, so that it keeps moving.
    std::FILE *f = std::tmpfile();
    ASSERT_NE(f, nullptr);
    {
        plat::Progress p(f, true, 0);
        plat::progressed(71 * step);
    }
    std::rewind(f);
    std::string got;
    for (int ch; (ch = std::getc(f)) != EOF;)
        got += static_cast<char>(ch);
    std::fclose(f);
    const std::string line(70, '.'), blank = "\r" + std::string(70, ' ') + "\r";
    EXPECT_EQ(got, line + blank + "." + "\r \r");
}
