// install, run as a player runs it: in a scratch game directory, checking
// the exact bytes printed and the exact bytes of both targets afterwards.
#include "harness.h"

#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;
using kit::block;
using kit::Bytes;
using kit::hex;

namespace {

// The messages, written as the players read them; the harness encodes
// them to code page 866 with the C library's iconv, not the program's own
// strings. The words that every test of the players' programs expects
// come from tests/words.txt.
const Bytes banner = kit::words("install.banner");
const Bytes hint = kit::words("hint");
const Bytes success = kit::words("install.success");

Bytes open_failure(const char *path) { return kit::words("open_failure", {path}); }
// The run's own words, byte for byte; what to do goes to standard error
// (kit_list).
Bytes missing_patch(const char *name) { return kit::words("missing_patch", {name}); }
const Bytes kit_list = kit::cp866("install: рядом с программой, в главной директории VEQ, должны лежать все файлы"
                                  " набора:\ninstalla.dat, installb.dat, installa.sum и installb.sum.\n");
// Said first by a run on a kit without check files, built without them.
const Bytes unchecked = kit::cp866("install: Контрольных файлов нет: файлы набора и версия игры не проверены.\n");
Bytes cut_short(const char *name, const char *blk, const char *at, const char *end)
{
    return kit::cp866("\nФайл " + std::string(name) + " испорчен: блок " + blk + " с байта " + at +
                      " обрывается на байте " + end + ".\a\n");
}
Bytes negative_offset(const char *name, const char *blk, const char *at)
{
    return kit::cp866("\nФайл " + std::string(name) + " испорчен: блок " + blk + " с байта " + at +
                      " имеет отрицательное смещение.\a\n");
}
Bytes write_failure(const char *name) { return kit::words("write_failure", {name}); }
// Why a target cannot be opened, on standard error.
Bytes why(const char *path, const char *reason)
{
    return kit::cp866("install: " + std::string(path) + ": " + reason + "\n");
}
const char *const absent = "такого файла нет. Запустите программу в главной директории VEQ (где лежат veq2exe и"
                           " veqexe); если она здесь, верните файл из своей копии игры или переустановите игру";
const char *const not_regular = "это не обычный файл (папка, устройство или канал); на этом месте должен лежать"
                                " сам файл: положите его туда и запустите программу ещё раз";
const char *const read_only = "файл только для чтения; снимите атрибут \"только чтение\" (на Linux: chmod u+w)";

const Bytes usage = kit::cp866("Программа руссификации VEQ.\n\nЗапускайте install без аргументов из главной"
                               " директории VEQ");

const char *const tactical = "veq2exe/tactical.exe";
const char *const worldmap = "veqexe/worldmap.exe";

// Made-up executables and patches; the game's real files are never used.
const Bytes t0 = Bytes("MZ tactical ") + Bytes(52, '\x90');
const Bytes w0 = Bytes("MZ worldmap ") + Bytes(20, '\xCC');
const Bytes patch_a = block(3, "TAC") + block(40, hex("00 0D 0A 1A"));
const Bytes patch_b = block(30, "WXYZ") + block(0, "mz");
const Bytes t1 = Bytes("MZ TACtical ") + Bytes(28, '\x90') + hex("00 0D 0A 1A") + Bytes(20, '\x90');
const Bytes w1 = Bytes("mz worldmap ") + Bytes(18, '\xCC') + "WXYZ";

struct Game : kit::Scratch {
    Game()
    {
        kit::write_file(*this / tactical, t0);
        kit::write_file(*this / worldmap, w0);
        kit::write_file(*this / "installa.dat", patch_a);
        kit::write_file(*this / "installb.dat", patch_b);
    }
    kit::Run install(const std::vector<std::string> &args = {}) const
    {
        return kit::run(kit::program("install"), args, path);
    }
    Bytes file(const char *rel) const { return kit::exists(*this / rel) ? kit::read_file(*this / rel) : "<none>"; }
    void read_only(const char *rel) const
    {
        fs::permissions(*this / rel, fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                        fs::perm_options::remove);
    }
};

struct Outcome {
    const char *name;
    std::function<void(const Game &)> setup;
    Bytes out;
    int status;
    Bytes tactical_after, worldmap_after;
    Bytes err = {};
};

void PrintTo(const Outcome &c, std::ostream *os) { *os << c.name; }

class Outcomes : public testing::TestWithParam<Outcome> {};

// Each case's exact message, status and executables: among them every
// refusal that leaves both executables as they were (patch run
// invariant P1).
TEST_P(Outcomes, PrintExactlyAndChangeOnlyWhatTheyShould)
{
    const Outcome &c = GetParam();
    Game g;
    c.setup(g);
    std::vector<std::string> before = kit::names(g.path);

    kit::Run r = g.install();
    EXPECT_EQ(r.out, banner + c.out);
    EXPECT_EQ(r.err, unchecked + c.err);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(g.file(tactical), c.tactical_after);
    EXPECT_EQ(g.file(worldmap), c.worldmap_after);
    EXPECT_EQ(kit::names(g.path), before) << "no file may be created or removed";
}

void nothing(const Game &) {}
void rm(const Game &g, const char *rel) { fs::remove(g / rel); }

INSTANTIATE_TEST_SUITE_P(
    Table, Outcomes,
    testing::Values(
        Outcome{"BothPairsApplied", nothing, success, 0, t1, w1},
        Outcome{"NotInTheGameDirectory", [](const Game &g) { fs::remove_all(g / "veq2exe"); },
                open_failure("veq2exe\\tactical.exe") + hint, 1, "<none>", w0, why("veq2exe\\tactical.exe", absent)},
        Outcome{"FirstTargetReadOnly", [](const Game &g) { g.read_only(tactical); },
                open_failure("veq2exe\\tactical.exe") + hint, 1, t0, w0, why("veq2exe\\tactical.exe", read_only)},
        Outcome{"FirstTargetIsAFolder",
                [](const Game &g) {
                    rm(g, tactical);
                    fs::create_directory(g / tactical);
                },
                open_failure("veq2exe\\tactical.exe") + hint, 1, "", w0, why("veq2exe\\tactical.exe", not_regular)},
        Outcome{"FirstPatchMissing", [](const Game &g) { rm(g, "installa.dat"); }, missing_patch("installa.dat"), 2, t0,
                w0, kit_list},
        Outcome{"FirstTargetAndPatchMissing",
                [](const Game &g) {
                    rm(g, "installa.dat");
                    rm(g, tactical);
                },
                open_failure("veq2exe\\tactical.exe") + hint, 1, "<none>", w0, why("veq2exe\\tactical.exe", absent)},
        Outcome{"SecondTargetMissing", [](const Game &g) { rm(g, worldmap); }, open_failure("veqexe\\worldmap.exe"), 1,
                t1, "<none>", why("veqexe\\worldmap.exe", absent)},
        Outcome{"SecondTargetReadOnly", [](const Game &g) { g.read_only(worldmap); },
                open_failure("veqexe\\worldmap.exe"), 1, t1, w0, why("veqexe\\worldmap.exe", read_only)},
        Outcome{"SecondPatchMissing", [](const Game &g) { rm(g, "installb.dat"); }, missing_patch("installb.dat"), 2,
                t1, w0, kit_list},
        Outcome{"EmptyFirstPatch", [](const Game &g) { kit::write_file(g / "installa.dat", ""); }, success, 0, t0, w1},
        Outcome{"TailIsIgnored", [](const Game &g) { kit::write_file(g / "installa.dat", patch_a + "12345"); }, success,
                0, t1, w1},
        // A damaged patch file is found before its target is touched.
        Outcome{"FirstPatchCutInData",
                [](const Game &g) { kit::write_file(g / "installa.dat", patch_a + block(9, "xy", 5)); },
                cut_short("installa.dat", "3", "19", "27"), 3, t0, w0},
        Outcome{"FirstPatchEndsInHeaderWithLen",
                [](const Game &g) { kit::write_file(g / "installa.dat", patch_a + block(9, "", 1)); },
                cut_short("installa.dat", "3", "19", "25"), 3, t0, w0},
        Outcome{"FirstPatchNegativeOffset",
                [](const Game &g) { kit::write_file(g / "installa.dat", block(-1, "zz") + patch_a); },
                negative_offset("installa.dat", "1", "0"), 3, t0, w0},
        Outcome{"SecondPatchDamagedKeepsFirstApplied",
                [](const Game &g) { kit::write_file(g / "installb.dat", patch_b + block(0x7FFFFFFF, "", 0xFFFF)); },
                cut_short("installb.dat", "3", "18", "24"), 3, t1, w0}),
    testing::PrintToStringParamName());

// Standard output and standard error into one file (install >log 2>&1):
// the lines in the order they were written, the banner first.
TEST(Install, OneLogOfBothStreamsKeepsTheOrder)
{
    if (kit::foreign())
        GTEST_SKIP() << "a POSIX shell's redirections";
    const struct {
        const char *name;
        std::function<void(const Game &)> setup;
        Bytes log;
    } cases[] = {
        {"done", nothing, banner + unchecked + success},
        {"a patch file missing", [](const Game &g) { rm(g, "installa.dat"); },
         banner + unchecked + missing_patch("installa.dat") + kit_list},
        {"no game here", [](const Game &g) { fs::remove_all(g / "veq2exe"); },
         banner + unchecked + open_failure("veq2exe\\tactical.exe") + hint + why("veq2exe\\tactical.exe", absent)},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Game g;
        c.setup(g);
        kit::run("/bin/sh", {"-c", "exec \"$0\" >log.txt 2>&1", kit::program("install")}, g.path);
        EXPECT_EQ(kit::read_file(g / "log.txt"), c.log);
    }
}

TEST(Install, SecondRunEndsAsAfterOne)
{
    Game g;
    ASSERT_EQ(g.install().status, 0);
    kit::Run r = g.install();
    EXPECT_EQ(r.out, banner + success);
    EXPECT_EQ(g.file(tactical), t1);
    EXPECT_EQ(g.file(worldmap), w1);
}

TEST(Install, HelpTextIsComplete)
{
    Game g;
    kit::Run r = g.install({"--help"});
    for (const char *words : {"installa.dat", "veq2exe\\tactical.exe", "install --version"})
        EXPECT_NE(r.out.find(words), Bytes::npos) << words;
    EXPECT_EQ(r.out.back(), '\n');
}

TEST(Install, MatchesNamesWithoutRegardToCase)
{
    kit::Scratch g;
    kit::write_file(g / "VEQ2EXE/TACTICAL.EXE", t0);
    kit::write_file(g / "VeqExe/WorldMap.Exe", w0);
    kit::write_file(g / "INSTALLA.DAT", patch_a);
    kit::write_file(g / "installB.dat", patch_b);
    kit::Run r = kit::run(kit::program("install"), {}, g.path);
    EXPECT_EQ(r.out, banner + success);
    EXPECT_EQ(kit::read_file(g / "VEQ2EXE/TACTICAL.EXE"), t1);
    EXPECT_EQ(kit::read_file(g / "VeqExe/WorldMap.Exe"), w1);
}

TEST(Install, ReadOnlyTargetRefusedEvenForRoot)
{
    if (!kit::running_as_root())
        GTEST_SKIP() << "needs root: the superuser can open any file, the read-only mark must still hold";
    Game g;
    g.read_only(tactical);
    kit::Run r = g.install();
    EXPECT_EQ(r.out, banner + open_failure("veq2exe\\tactical.exe") + hint);
    EXPECT_EQ(g.file(tactical), t0);
}

struct Odd {
    const char *name;
    const char *rel;                               // what is replaced
    std::function<void(const std::string &)> make; // by what
    bool target;                                   // a target, else a patch file
};
void PrintTo(const Odd &c, std::ostream *os) { *os << c.name; }

class NotRegular : public testing::TestWithParam<Odd> {};

// Only a regular file is a target or a patch file: a device is never
// "patched", a FIFO never stops the run at its open, and an endless
// device never keeps it reading.
TEST_P(NotRegular, IsRefusedAtOnce)
{
    if (kit::foreign())
        GTEST_SKIP() << "devices, FIFOs and symbolic links of the POSIX host";
    const Odd &c = GetParam();
    Game g;
    fs::remove(g / c.rel);
    c.make(g / c.rel);
    kit::Run r = g.install();
    if (c.target) {
        EXPECT_EQ(r.out, banner + open_failure("veq2exe\\tactical.exe") + hint);
        EXPECT_EQ(r.status, 1);
    } else {
        // There, so not missing: it cannot be opened, and why.
        EXPECT_EQ(r.out, banner + open_failure("installa.dat"));
        EXPECT_EQ(r.err, unchecked + why("installa.dat", not_regular));
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(g.file(tactical), t0);
    }
    EXPECT_EQ(g.file(worldmap), w0);
}

// A check file that is there but cannot be read refuses the kit: only a
// name with nothing under it is a missing check file, and a kit without
// check files is applied unchecked.
TEST(CheckFiles, ThereButUnreadableRefuseTheKit)
{
    if (kit::foreign())
        GTEST_SKIP() << "FIFOs, links and permission bits of the POSIX host";
    const struct {
        const char *name;
        std::function<void(const std::string &)> make;
        const char *why;
    } odd[] = {
        {"a folder", [](const std::string &at) { fs::create_directory(at); }, not_regular},
        {"a FIFO", [](const std::string &at) { ASSERT_EQ(mkfifo(at.c_str(), 0644), 0); }, not_regular},
        {"a link to nothing", [](const std::string &at) { fs::create_symlink("gone.sum", at); },
         "это ссылка на файл, которого нет"},
        {"unreadable",
         [](const std::string &at) {
             kit::write_file(at, "veqkit-check 1\n");
             fs::permissions(at, fs::perms::none);
         },
         "нет прав на чтение этого файла"},
    };
    for (const auto &c : odd) {
        if (std::string(c.name) == "unreadable" && kit::running_as_root())
            continue; // the superuser reads it
        SCOPED_TRACE(c.name);
        Game g;
        for (const char *sum : {"installa.sum", "installb.sum"})
            c.make(g / sum);
        kit::Run r = g.install();
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.out, banner + open_failure("installa.sum"));
        EXPECT_EQ(r.err, why("installa.sum", c.why));
        EXPECT_EQ(g.file(tactical), t0);
        EXPECT_EQ(g.file(worldmap), w0);
    }
}

void link_to(const char *to, const std::string &at) { fs::create_symlink(to, at); }

INSTANTIATE_TEST_SUITE_P(
    Table, NotRegular,
    testing::Values(Odd{"TargetLinkedToDevNull", tactical, [](auto &at) { link_to("/dev/null", at); }, true},
                    Odd{"TargetLinkedToDevFull", tactical, [](auto &at) { link_to("/dev/full", at); }, true},
                    Odd{"TargetIsAFifo", tactical, [](auto &at) { ASSERT_EQ(mkfifo(at.c_str(), 0644), 0); }, true},
                    Odd{"TargetIsADirectory", tactical, [](auto &at) { fs::create_directory(at); }, true},
                    Odd{"PatchIsAFifo", "installa.dat", [](auto &at) { ASSERT_EQ(mkfifo(at.c_str(), 0644), 0); },
                        false},
                    Odd{"PatchLinkedToDevZero", "installa.dat", [](auto &at) { link_to("/dev/zero", at); }, false},
                    Odd{"PatchIsADirectory", "installa.dat", [](auto &at) { fs::create_directory(at); }, false}),
    testing::PrintToStringParamName());

TEST(Install, AFailedWriteIsReportedAndEndsTheRun)
{
    if (kit::foreign())
        GTEST_SKIP() << "a file size limit of the POSIX host";
    // A block far past the end, beyond a file size limit of 50 KiB: the
    // write fails as on a full disk.
    Game g;
    kit::write_file(g / "installa.dat", block(1 << 20, "far"));
    kit::Run r = kit::run("/bin/sh", {"-c", "ulimit -f 100; exec \"$0\"", kit::program("install")}, g.path);
    EXPECT_EQ(r.out, banner + write_failure("veq2exe\\tactical.exe"));
    EXPECT_EQ(r.err, unchecked + kit::cp866("install: veq2exe\\tactical.exe: файл больше, чем разрешает ограничение"
                                            " оболочки (ulimit -f): снимите его и запустите install ещё раз:"
                                            " он закончит работу\n"));
    EXPECT_EQ(r.status, 5);
    EXPECT_EQ(g.file(worldmap), w0);
}

// Out of descriptors is said as such, never as a lost file; messages
// that cannot be written are said in Russian too.
TEST(Install, TooManyOpenFilesAndALostConsoleAreSaidAsTheyAre)
{
    if (kit::foreign() || !kit::exists("/dev/full"))
        GTEST_SKIP() << "descriptor limits and /dev/full of the POSIX host";
    int refused = 0;
    for (int n = 3; n <= 12; ++n) {
        SCOPED_TRACE("ulimit -n " + std::to_string(n));
        Game g;
        kit::Run r = kit::run(
            "/bin/sh", {"-c", "ulimit -n " + std::to_string(n) + "; exec \"$0\"", kit::program("install")}, g.path);
        if (r.status == 0 || r.out.rfind(banner, 0) != 0)
            continue; // done, or too few descriptors to start at all (a sanitizer's libraries)
        ++refused;
        EXPECT_EQ(r.out.find(kit::cp866("Куда вы его дели?")), Bytes::npos) << r.out;
        EXPECT_NE(r.err.find(kit::cp866("слишком много открытых файлов")), Bytes::npos) << r.err;
    }
    EXPECT_GT(refused, 0);
    Game g;
    kit::Run r = kit::run("/bin/sh", {"-c", "exec \"$0\" >/dev/full", kit::program("install")}, g.path);
    EXPECT_EQ(r.status, 6);
    EXPECT_EQ(r.err,
              unchecked + kit::cp866("install: не могу вывести сообщения: стандартный вывод не принимает запись\n"));
    EXPECT_EQ(g.file(tactical), t1) << "the game is patched; only the messages were lost";
}

TEST(Install, FollowsASymbolicLinkToARegularTarget)
{
    Game g;
    fs::rename(g / tactical, g / "tactical.real");
    fs::create_symlink("../tactical.real", g / tactical);
    kit::Run r = g.install();
    EXPECT_EQ(r.out, banner + success);
    EXPECT_TRUE(fs::is_symlink(g / tactical));
    EXPECT_EQ(kit::read_file(g / "tactical.real"), t1);
}

// Invariant L1: the superuser never follows a user's symbolic link to a
// file that is not that user's, in the user's own game folder, nor a
// user's link in a world-writable sticky folder: each is refused before
// a byte of any file is written, and standard error says why and what to
// do. A user's link to the user's own file is followed.
TEST(Install, RootNeverFollowsAnotherUsersLinkToAFileNotTheirs)
{
    if (kit::foreign() || !kit::running_as_root())
        GTEST_SKIP() << "needs root on the POSIX host: another user's link";
    constexpr uid_t nobody = 65534;
    auto linked = [](const std::string &to, const std::string &at) {
        fs::remove_all(at);
        fs::create_symlink(to, at);
        ASSERT_EQ(lchown(at.c_str(), nobody, nobody), 0);
    };
    auto refused = [](const char *name) {
        return kit::cp866("install: " + std::string(name) +
                          ": путь к файлу идёт через символическую ссылку другого пользователя, а файл не его;"
                          " по таким ссылкам программа не пишет и не читает.\n"
                          "Положите на место ссылки сам файл или запустите программу от имени владельца ссылки."
                          " Ничего не изменено.\n");
    };
    const struct {
        const char *name;
        std::function<void(const Game &g, const kit::Scratch &root)> make;
        int status;
        Bytes out, err;
    } cases[] = {
        {"the executable, to root's file",
         [&](auto &g, auto &root) { linked(root / "veq2exe/tactical.exe", g / tactical); }, 1,
         banner + open_failure("veq2exe\\tactical.exe") + hint, unchecked + refused("veq2exe\\tactical.exe")},
        {"its folder, to root's folder", [&](auto &g, auto &root) { linked(root / "veq2exe", g / "veq2exe"); }, 1,
         banner + open_failure("veq2exe\\tactical.exe") + hint, unchecked + refused("veq2exe\\tactical.exe")},
        {"the patch file, to root's file", [&](auto &g, auto &root) { linked(root / "secret", g / "installa.dat"); }, 2,
         banner + open_failure("installa.dat"), unchecked + refused("installa.dat")},
        {"a check file, to root's file", [&](auto &g, auto &root) { linked(root / "secret", g / "installa.sum"); }, 2,
         banner + open_failure("installa.sum"), refused("installa.sum")},
        {"the patch file, to the user's own, in a sticky folder",
         [&](auto &g, auto &) {
             kit::write_file(g / "own.dat", patch_a);
             ASSERT_EQ(chown((g / "own.dat").c_str(), nobody, nobody), 0);
             linked(g / "own.dat", g / "installa.dat");
             ASSERT_EQ(chown(g.path.c_str(), 0, 0), 0);
             ASSERT_EQ(chmod(g.path.c_str(), 01777), 0);
         },
         2, banner + open_failure("installa.dat"), unchecked + refused("installa.dat")},
        {"the executable, to the user's own",
         [&](auto &g, auto &) {
             kit::write_file(g / "own.exe", t0);
             ASSERT_EQ(chown((g / "own.exe").c_str(), nobody, nobody), 0);
             linked("../own.exe", g / tactical);
         },
         0, banner + success, unchecked},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Game g;
        kit::Scratch root; // root's own files, which the user may not write
        kit::write_file(root / "veq2exe/tactical.exe", t0);
        kit::write_file(root / "secret", patch_a);
        for (const auto &e : fs::recursive_directory_iterator(g.path))
            ASSERT_EQ(lchown(e.path().c_str(), nobody, nobody), 0);
        ASSERT_EQ(chown(g.path.c_str(), nobody, nobody), 0);
        c.make(g, root);
        kit::Run r = g.install();
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(kit::read_file(root / "veq2exe/tactical.exe"), t0);
        EXPECT_EQ(kit::read_file(root / "secret"), patch_a);
        EXPECT_EQ(g.file(worldmap), c.status == 0 ? w1 : w0);
        if (c.status == 0) {
            EXPECT_EQ(kit::read_file(g / "own.exe"), t1);
        }
    }
}

// Another user's executable, which this one may read but not write.
TEST(Install, SaysWhenTheUserMayNotWriteTheExecutable)
{
    if (kit::foreign() || !kit::running_as_root() || !kit::exists("/usr/bin/setpriv"))
        GTEST_SKIP() << "needs root, to run install as another user";
    Game g;
    fs::permissions(g.path, fs::perms::all, fs::perm_options::add); // the other user may enter
    kit::Run r = kit::run("/usr/bin/setpriv",
                          {"--reuid=65534", "--regid=65534", "--clear-groups", kit::program("install")}, g.path);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, banner + open_failure("veq2exe\\tactical.exe") + hint);
    EXPECT_EQ(r.err, unchecked + why("veq2exe\\tactical.exe", "нет прав на запись в этот файл"));
    EXPECT_EQ(g.file(tactical), t0);
}

// The executable hard-linked to its own patch file: its blocks would
// rewrite the blocks still to be read.
TEST(Install, RefusesAPatchFileThatIsItsExecutable)
{
    if (kit::foreign())
        GTEST_SKIP() << "hard links of the POSIX host";
    Game g;
    fs::remove(g / tactical);
    fs::create_hard_link(g / "installa.dat", g / tactical);
    kit::Run r = g.install();
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, banner + open_failure("veq2exe\\tactical.exe")); // the folder is the right one
    EXPECT_EQ(r.err, unchecked + kit::cp866("install: veq2exe\\tactical.exe: это тот же файл, что и installa.dat\n"));
    EXPECT_EQ(g.file("installa.dat"), patch_a);
    EXPECT_EQ(g.file(worldmap), w0);
}

TEST(Install, UnwritableConsoleIsAFailure)
{
    if (kit::foreign())
        GTEST_SKIP() << "/dev/full exists only on the native host";
    Game g;
    kit::Run r = kit::run("/bin/sh", {"-c", "exec \"$0\" >/dev/full", kit::program("install")}, g.path);
    EXPECT_EQ(r.status, 6); // the messages were lost; the patch itself was applied
    EXPECT_EQ(g.file(tactical), t1);
}

TEST(Install, Utf8TerminalShowsReadableRussian)
{
    Game g;
    fs::remove_all(g / "veq2exe");
    Bytes shown = kit::run_on_terminal(kit::program("install"), g.path, "C.UTF-8");
    if (kit::foreign()) {
        // A Windows console gets the text as UTF-16; Wine draws its
        // console on the terminal in UTF-8, with cursor movements of its
        // own, so only the words can be compared.
        for (const char *words : {"Программа руссификации VEQ.", "Не могу открыть файл", "veq2exe\\tactical.exe",
                                  "Программу надо запускать из главной директории VEQ."})
            EXPECT_NE(shown.find(words), Bytes::npos) << words;
        return;
    }
    const Bytes readable = kit::words_utf8("install.banner") +
                           "install: Контрольных файлов нет: файлы набора и версия игры не проверены.\n" +
                           kit::words_utf8("open_failure", {"veq2exe\\tactical.exe"}) + kit::words_utf8("hint") +
                           "install: veq2exe\\tactical.exe: " + Bytes(absent) + "\n";
    EXPECT_EQ(shown, readable);
    // Told by the variables alone, whether or not the C library has the
    // locale they name.
    for (auto [variable, locale] :
         {std::pair{"LANG", "ru_RU.UTF-8"}, std::pair{"LC_CTYPE", "uk_UA.utf8"}, std::pair{"LANG", "C.Utf-8"}})
        EXPECT_EQ(kit::run_on_terminal(kit::program("install"), g.path, locale, variable), readable)
            << variable << "=" << locale;
    // A locale that names a Russian code page gets its bytes; any other,
    // C or none included, UTF-8, on a terminal or not.
    const Bytes shown866 =
        banner + unchecked + open_failure("veq2exe\\tactical.exe") + hint + why("veq2exe\\tactical.exe", absent);
    EXPECT_EQ(kit::run_on_terminal(kit::program("install"), g.path, "ru_RU.KOI8-R", "LANG"),
              kit::encoded(readable, "KOI8-R"));
    EXPECT_EQ(kit::run_on_terminal(kit::program("install"), g.path, "ru_RU.CP1251", "LC_CTYPE"),
              kit::encoded(readable, "WINDOWS-1251"));
    EXPECT_EQ(kit::run_on_terminal(kit::program("install"), g.path, "ru_RU.IBM866"), shown866);
    EXPECT_EQ(kit::run_on_terminal(kit::program("install"), g.path, "C"), readable);
    kit::Run r =
        kit::run("/bin/sh", {"-c", "unset LC_ALL LC_CTYPE LANG; exec \"$0\" | cat", kit::program("install")}, g.path);
    EXPECT_EQ(r.out, kit::words_utf8("install.banner") + kit::words_utf8("open_failure", {"veq2exe\\tactical.exe"}) +
                         kit::words_utf8("hint"))
        << "a pipe, with no locale at all";
}

} // namespace

namespace {

TEST(Install, ReachesTheLastPositionAnOffsetCanName)
{
    // 2^31 - 1 plus len lies past every 32-bit position; the file is sparse.
    Game g;
    kit::write_file(g / "installa.dat", block(0x7FFFFFFF, "END"));
    kit::Run r = g.install();
    ASSERT_EQ(r.out, banner + success);
    EXPECT_EQ(fs::file_size(g / tactical), 0x80000002u);
    std::FILE *f = std::fopen((g / tactical).c_str(), "rb");
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(fseeko(f, 0x7FFFFFFF, SEEK_SET), 0);
    char tail[4] = {};
    EXPECT_EQ(std::fread(tail, 1, 4, f), 3u);
    EXPECT_STREQ(tail, "END");
    std::fclose(f);
}

// A backup made as a hard link is no copy: an executable with another
// name is refused before either is written, and says why.
TEST(Install, RefusesAnExecutableWithAHardLinkedBackup)
{
    const char *linked = "у файла есть другие имена (жёсткие ссылки): копия, сделанная\n"
                         "как ссылка (ln, cp -l), - не копия, программа изменила бы и её. Сделайте\n"
                         "настоящую копию (cp, или копированием в проводнике), удалите ссылку\n"
                         "и запустите программу ещё раз. Ничего не изменено.";
    for (const char *which : {tactical, worldmap}) {
        SCOPED_TRACE(which);
        Game g;
        fs::create_hard_link(g / which, g / "backup.exe");
        kit::Run r = g.install();
        const char *dos = which == tactical ? "veq2exe\\tactical.exe" : "veqexe\\worldmap.exe";
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, banner + open_failure(dos));
        EXPECT_EQ(r.err, why(dos, linked));
        EXPECT_EQ(g.file(tactical), t0);
        EXPECT_EQ(g.file(worldmap), w0);
        EXPECT_EQ(kit::read_file(g / "backup.exe"), which == tactical ? t0 : w0);
    }
}

// The kit unpacked as a folder of its own inside the game's: run from
// the game's folder, or from the kit's, the program says where the files
// are and where they must go, and patches nothing.
TEST(Install, AKitUnpackedAsAFolderIsToldWhereItsFilesMustGo)
{
    if (kit::foreign())
        GTEST_SKIP() << "the native program, copied into the kit's folder";
    Game g;
    fs::create_directories(g / "kit");
    for (const char *f : {"installa.dat", "installb.dat"})
        fs::rename(g / f, g / (std::string("kit/") + f));
    fs::copy_file(kit::program("install"), g / "kit/install");
    kit::Run r = kit::run("./kit/install", {}, g.path);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, banner + missing_patch("installa.dat"));
    EXPECT_EQ(r.err, unchecked + kit_list +
                         kit::cp866("install: файл installa.dat лежит рядом с программой, в папке ./kit, а не здесь. "
                                    "Перенесите все\nфайлы набора из той папки в главную директорию VEQ (где лежат "
                                    "veq2exe и\nveqexe) и запустите программу там.\n"));
    r = kit::run("./install", {}, g / "kit");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, banner + open_failure("veq2exe\\tactical.exe") + hint);
    EXPECT_EQ(r.err, unchecked +
                         kit::cp866("install: директории veq2exe и veqexe лежат в папке выше: перенесите все файлы"
                                    " набора\nтуда, в главную директорию VEQ, и запустите программу оттуда.\n") +
                         why("veq2exe\\tactical.exe", absent));
    EXPECT_EQ(g.file(tactical), t0);
    EXPECT_EQ(g.file(worldmap), w0);
}

// Started by its full path from another folder (a file manager can do
// it), the program finds no game there, says that the game is in its own
// folder and how to start it there, and patches nothing.
TEST(Install, StartedFromAnotherFolderSaysWhereToStartIt)
{
    if (kit::foreign())
        GTEST_SKIP() << "the native program, copied into the game's folder";
    Game g;
    kit::Scratch elsewhere;
    fs::copy_file(kit::program("install"), g / "install");
    kit::Run r = kit::run(g / "install", {}, elsewhere.path);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, banner + open_failure("veq2exe\\tactical.exe") + hint);
    EXPECT_EQ(r.err, unchecked +
                         kit::cp866("install: игра лежит в папке программы, " + g.path +
                                    ", а программа запущена из другой папки.\nПерейдите в ту папку и"
                                    " запустите программу оттуда (в терминале: cd \"" +
                                    g.path + "\", затем ./install).\n") +
                         why("veq2exe\\tactical.exe", absent));
    EXPECT_EQ(g.file(tactical), t0);
    EXPECT_EQ(g.file(worldmap), w0);
    // Started inside one of the game's own folders, the kit above it.
    r = kit::run(kit::program("install"), {}, g / "veq2exe");
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find(kit::cp866("install: главная директория VEQ, с набором, - папка выше: перейдите в неё"
                                    " (cd ..) и запустите\nпрограмму там.\n")),
              Bytes::npos)
        << r.err;
    EXPECT_EQ(g.file(tactical), t0);
}

} // namespace
