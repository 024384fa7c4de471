// install and uninstall with a kit as mkpatch makes it: patch files,
// undo patches and their check files. Every mistake a player can make
// with the files is refused before a byte is written.
#include "harness.h"

#include <cctype>
#include <cstdio>
#include <fcntl.h>

#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;
using kit::Bytes;

namespace {

const char *const tactical = "veq2exe/tactical.exe";
const char *const worldmap = "veqexe/worldmap.exe";

// Made-up executables, before and after the localisation.
const Bytes t0 = "MZ Mission briefing: ENEMY SHIPS AHEAD" + Bytes(300, '\x90');
const Bytes t1 = "MZ Mission briefing: ALIEN SHIPS AHEAD" + Bytes(300, '\x90');
const Bytes w0 = "MZ Star map: SOL SYSTEM" + Bytes(100, '\xCC');
const Bytes w1 = "MZ Star map: SUN SECTOR" + Bytes(100, '\xCC');

const Bytes install_banner = kit::words("install.banner");
const Bytes installed = kit::words("install.success");
const Bytes uninstall_banner = kit::words("uninstall.banner");
const Bytes uninstalled = kit::words("uninstall.success");

Bytes sum_mismatch(const std::string &name, std::size_t size, std::size_t kit_size)
{
    return kit::cp866("\nФайл " + name + " испорчен:\a\nне совпадает с контрольной суммой (в нём " +
                      std::to_string(size) + " байт, в наборе было " + std::to_string(kit_size) + ").\n");
}
// The same size, other bytes: said as such, never as two equal sizes.
Bytes sum_content(const std::string &name, std::size_t size)
{
    return kit::cp866("\nФайл " + name + " испорчен:\a\nразмер верный (" + std::to_string(size) +
                      " байт), но содержимое не совпадает с контрольной суммой:\n"
                      "файл повреждён при загрузке. Скачайте набор заново.\n");
}
Bytes other_size(const std::string &name, std::size_t size, std::size_t kit_size)
{
    return kit::cp866("\nФайл " + name + " - не та версия игры: в нём " + std::to_string(size) +
                      " байт,\a\nа набор сделан для файла в " + std::to_string(kit_size) +
                      " байт. Ничего не изменено.\n");
}
Bytes other_content(const std::string &name, std::size_t size)
{
    return kit::cp866("\nФайл " + name + " - не та версия игры или изменён: в нём " + std::to_string(size) +
                      " байт, как и надо,\a\nно содержимое другое. Ничего не изменено.\n");
}
// As the Part has it; the kit's list goes to standard error.
Bytes missing(const std::string &name) { return kit::words("missing_patch", {name}); }

// A game directory with the whole players' kit in it, made by mkpatch.
struct Game : kit::Scratch {
    Bytes a_size, b_size; // of installa.dat and installb.dat
    Game()
    {
        kit::write_file(*this / "kit/t1", t1);
        kit::write_file(*this / "kit/w1", w1);
        kit::write_file(*this / tactical, t0);
        kit::write_file(*this / worldmap, w0);
        make(tactical, "kit/t1", "installa.dat", "uninsta.dat");
        make(worldmap, "kit/w1", "installb.dat", "uninstb.dat");
        fs::remove_all(*this / "kit");
    }
    void make(const char *from, const char *to, const char *patch, const char *undo) const
    {
        kit::Run r = kit::run(kit::program("mkpatch"), {from, to, patch, undo}, path);
        if (r.status != 0)
            throw std::runtime_error("mkpatch: " + r.err);
    }
    kit::Run run(const char *program) const { return kit::run(kit::program(program), {}, path); }
    Bytes file(const char *rel) const { return kit::read_file(*this / rel); }
    std::size_t size(const char *rel) const { return file(rel).size(); }
};

TEST(Uninstall, TakesTheLocalisationOutAndInstallPutsItBack)
{
    Game g;
    auto kit_files = kit::names(g.path);
    for (int round = 0; round < 2; ++round) {
        kit::Run r = g.run("install");
        EXPECT_EQ(r.out, install_banner + installed);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(g.file(tactical), t1);
        EXPECT_EQ(g.file(worldmap), w1);
        r = g.run("uninstall");
        EXPECT_EQ(r.out, uninstall_banner + uninstalled);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(g.file(tactical), t0);
        EXPECT_EQ(g.file(worldmap), w0);
    }
    // Either state is one the kit knows: run twice, each ends the same.
    EXPECT_EQ(g.run("uninstall").status, 0);
    EXPECT_EQ(g.file(tactical), t0);
    ASSERT_EQ(g.run("install").status, 0);
    EXPECT_EQ(g.run("install").out, install_banner + installed);
    EXPECT_EQ(g.file(worldmap), w1);
    EXPECT_EQ(kit::names(g.path), kit_files) << "nothing created or removed";
}

struct Mistake {
    const char *name;
    std::function<void(const Game &)> setup;
    std::function<Bytes(const Game &)> out; // after the banner
    int status;
};
void PrintTo(const Mistake &m, std::ostream *os) { *os << m.name; }

class Mistakes : public testing::TestWithParam<Mistake> {};

// Nothing is written, to either executable, whichever file is wrong.
TEST_P(Mistakes, AreRefusedBeforeAByteIsWritten)
{
    const Mistake &m = GetParam();
    Game g;
    m.setup(g);
    Bytes tac = g.file(tactical), wm = g.file(worldmap);
    kit::Run r = g.run("install");
    EXPECT_EQ(r.out, install_banner + m.out(g));
    EXPECT_EQ(r.status, m.status);
    EXPECT_EQ(g.file(tactical), tac);
    EXPECT_EQ(g.file(worldmap), wm);
}

void put(const Game &g, const char *rel, const Bytes &data) { kit::write_file(g / rel, data); }
Bytes head(const Bytes &b, std::size_t n) { return b.substr(0, n); }

INSTANTIATE_TEST_SUITE_P(
    Table, Mistakes,
    testing::Values(
        Mistake{"EmptyPatchFile", [](const Game &g) { put(g, "installa.dat", ""); },
                [](const Game &g) { return sum_mismatch("installa.dat", 0, g.size("uninsta.dat")); }, 3},
        // Cut between blocks, which the format alone cannot tell.
        Mistake{"SecondPatchCutAtABlock",
                [](const Game &g) { put(g, "installb.dat", head(g.file("installb.dat"), 7)); },
                [](const Game &g) { return sum_mismatch("installb.dat", 7, g.size("uninstb.dat")); }, 3},
        Mistake{"UndoPatchUnderTheInstallName", [](const Game &g) { put(g, "installa.dat", g.file("uninsta.dat")); },
                [](const Game &g) { return sum_content("installa.dat", g.size("uninsta.dat")); }, 3},
        Mistake{"AnotherVersionOfTheFirstExecutable",
                [](const Game &g) { put(g, tactical, t0.substr(0, 10) + "xx" + t0.substr(10)); },
                [](const Game &) { return other_size("veq2exe\\tactical.exe", t0.size() + 2, t0.size()); }, 8},
        Mistake{"ChangedSecondExecutableOfTheSameSize", [](const Game &g) { put(g, worldmap, "mz" + w0.substr(2)); },
                [](const Game &) { return other_content("veqexe\\worldmap.exe", w0.size()); }, 8},
        Mistake{"ACheckFileMissing", [](const Game &g) { fs::remove(g / "installb.sum"); },
                [](const Game &) { return missing("installb.sum"); }, 2},
        Mistake{"ACheckFileDamaged",
                [](const Game &g) { put(g, "installa.sum", "veqkit-check 9\n" + g.file("installa.sum").substr(15)); },
                [](const Game &) {
                    return kit::cp866("\nФайл installa.sum испорчен: это не файл контрольных сумм набора.\a\n");
                },
                3}),
    testing::PrintToStringParamName());

// The CRC-32 of b as eight capital hexadecimal digits, from its
// definition (reflected, polynomial 0xEDB88320).
std::string crc_of(const Bytes &b)
{
    std::uint32_t c = 0xFFFFFFFFu;
    for (char byte : b) {
        c ^= static_cast<unsigned char>(byte);
        for (int k = 0; k < 8; ++k)
            c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1u)));
    }
    char t[9];
    std::snprintf(t, sizeof t, "%08X", c ^ 0xFFFFFFFFu);
    return t;
}

// Each refusal for a damaged file or another version gives, on standard
// error, both sizes and CRC-32s, which a player can quote to the team,
// and what to do next.
TEST(Uninstall, RefusalsGiveBothSumsAndWhatToDo)
{
    Game g;
    const Bytes patch = g.file("installb.dat"), sums = g.file("installb.sum");
    ASSERT_NE(sums.find("patch " + std::to_string(patch.size()) + " "), Bytes::npos);
    std::string lower = crc_of(patch);
    for (char &c : lower)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    ASSERT_NE(sums.find(lower), Bytes::npos) << "the model agrees with mkpatch";

    put(g, "installb.dat", head(patch, 7));
    kit::Run r = g.run("install");
    EXPECT_EQ(r.status, 3);
    EXPECT_NE(r.err.find(kit::cp866("install: installb.dat: в нём 7 байт, CRC-32 " + crc_of(head(patch, 7)) +
                                    "; в наборе " + std::to_string(patch.size()) + " байт, CRC-32 " + crc_of(patch) +
                                    ". Файл скачан не полностью или повреждён: скачайте набор заново")),
              Bytes::npos)
        << r.err;
    put(g, "installb.dat", patch);

    const Bytes other = t0.substr(0, 10) + "xx" + t0.substr(10);
    put(g, tactical, other);
    r = g.run("install");
    EXPECT_EQ(r.status, 8);
    EXPECT_NE(r.err.find(kit::cp866("install: veq2exe\\tactical.exe: в нём " + std::to_string(other.size()) +
                                    " байт, CRC-32 " + crc_of(other) + "; набор сделан для файла в " +
                                    std::to_string(t0.size()) + " байт, CRC-32 " + crc_of(t0) +
                                    ". Если у вас другая версия игры, нужен набор, сделанный для неё")),
              Bytes::npos)
        << r.err;
    put(g, tactical, t0);

    put(g, "installa.sum", "veqkit-check 9\n" + g.file("installa.sum").substr(15));
    r = g.run("install");
    EXPECT_EQ(r.status, 3);
    EXPECT_NE(r.err.find(kit::cp866("install: installa.sum: файл повреждён или сохранён редактором в другом виде;"
                                    " скачайте набор заново")),
              Bytes::npos)
        << r.err;
    EXPECT_EQ(g.file(tactical), t0);
    EXPECT_EQ(g.file(worldmap), w0);
}

// install --check and uninstall --check: the state of the game and of
// the kit, each with its own status, the same words as a run for what it
// would refuse, and not a byte written, even to a read-only executable.
TEST(Check, SaysTheStateOfTheGameAndWritesNothing)
{
    Bytes part = t0;
    part.replace(21, 2, "AL"); // a run stopped on the way to "ALIEN"
    const Bytes whole = kit::cp866("\nФайлы набора целы: installa.dat, installb.dat, installa.sum, installb.sum.\n");
    const Bytes whole_un = kit::cp866("\nФайлы набора целы: uninsta.dat, uninstb.dat, uninsta.sum, uninstb.sum.\n");
    auto states = [](const char *a, const char *b) {
        return kit::cp866(std::string("veq2exe\\tactical.exe: ") + a + ".\nveqexe\\worldmap.exe: " + b + ".\n");
    };
    const char *original = "оригинальная версия, для которой сделан набор", *done = "уже руссифицирована этим набором",
               *stopped = "работа install или обратной программы прервана на полпути";
    const struct {
        const char *name;
        const char *program;
        std::function<void(const Game &)> setup;
        int status;
        std::function<Bytes(const Game &)> out; // after the banner
    } cases[] = {
        {"ready", "install", [](const Game &) {}, 0,
         [&](const Game &) {
             return whole + states(original, original) + kit::cp866("\nВсё в порядке: можно запускать install.\n");
         }},
        {"already", "install", [](const Game &g) { ASSERT_EQ(g.run("install").status, 0); }, 9,
         [&](const Game &) {
             return whole + states(done, done) + kit::cp866("\nВсё уже сделано: запускать install не нужно.\n");
         }},
        {"stopped inside a pair", "install", [&](const Game &g) { put(g, tactical, part); }, 10,
         [&](const Game &) {
             return whole + states(stopped, original) +
                    kit::cp866("\nРабота была прервана на полпути: запустите install, и он её закончит.\n");
         }},
        {"stopped between the pairs", "install", [&](const Game &g) { put(g, tactical, t1); }, 10,
         [&](const Game &) {
             return whole + states(done, original) +
                    kit::cp866("\nРабота была прервана на полпути: запустите install, и он её закончит.\n");
         }},
        {"uninstall, ready", "uninstall", [](const Game &g) { ASSERT_EQ(g.run("install").status, 0); }, 0,
         [&](const Game &) {
             return whole_un +
                    kit::cp866("veq2exe\\tactical.exe: русифицирована: uninstall вернёт оригинальную версию.\n"
                               "veqexe\\worldmap.exe: русифицирована: uninstall вернёт оригинальную версию.\n"
                               "\nВсё в порядке: можно запускать uninstall.\n");
         }},
        {"another version", "install", [](const Game &g) { put(g, worldmap, "mz" + w0.substr(2)); }, 8,
         [](const Game &) { return other_content("veqexe\\worldmap.exe", w0.size()); }},
        {"a damaged patch file", "install",
         [](const Game &g) { put(g, "installb.dat", head(g.file("installb.dat"), 7)); }, 3,
         [](const Game &g) { return sum_mismatch("installb.dat", 7, g.size("uninstb.dat")); }},
        {"a check file missing", "install", [](const Game &g) { fs::remove(g / "installb.sum"); }, 2,
         [](const Game &) { return missing("installb.sum"); }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Game g;
        c.setup(g);
        if (!kit::foreign()) // a read-only game is read all the same
            for (const char *f : {tactical, worldmap})
                fs::permissions(g / f, fs::perms::owner_write, fs::perm_options::remove);
        const auto before = kit::snapshot(g.path);
        kit::Run r = kit::run(kit::program(c.program), {"--check"}, g.path);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.out, (c.program[0] == 'i' ? install_banner : uninstall_banner) + c.out(g));
        EXPECT_EQ(kit::snapshot(g.path), before);
    }
}

// The guide's old way back, the undo patches copied over the install
// names, is refused as well: their check files do not match.
TEST(Uninstall, UndoPatchesCopiedOverTheInstallNamesAreRefused)
{
    Game g;
    ASSERT_EQ(g.run("install").status, 0);
    kit::write_file(g / "installa.dat", g.file("uninsta.dat"));
    kit::write_file(g / "installb.dat", g.file("uninstb.dat"));
    kit::Run r = g.run("install");
    EXPECT_EQ(r.status, 3);
    EXPECT_EQ(g.file(tactical), t1);
}

// A run stopped part way (killed, the power gone) left some of the new
// bytes written: the next run, either way, finishes it; a file the patch
// does not turn into the kit's is still another version (patch run
// invariant P3).
TEST(Uninstall, ARunStoppedPartWayIsFinishedByTheNext)
{
    Game g;
    Bytes part = t0;
    part.replace(21, 2, "AL"); // "ENEMY" on the way to "ALIEN"
    kit::write_file(g / tactical, part);
    kit::Run r = g.run("install");
    EXPECT_EQ(r.out, install_banner + installed);
    EXPECT_EQ(g.file(tactical), t1);
    kit::write_file(g / tactical, part);
    r = g.run("uninstall");
    EXPECT_EQ(r.out, uninstall_banner + uninstalled);
    EXPECT_EQ(g.file(tactical), t0);
    part.replace(5, 1, "X"); // a byte no block writes
    kit::write_file(g / tactical, part);
    r = g.run("install");
    EXPECT_EQ(r.out, install_banner + other_content("veq2exe\\tactical.exe", t0.size()));
    EXPECT_EQ(r.status, 8);
    EXPECT_EQ(g.file(tactical), part);
}

// A kit without check files applies its undo patches, pair by pair.
TEST(Uninstall, WithoutCheckFilesAppliesTheUndoPatches)
{
    Game g;
    ASSERT_EQ(g.run("install").status, 0);
    for (const char *f : {"installa.sum", "installb.sum", "uninsta.sum", "uninstb.sum"})
        fs::remove(g / f);
    kit::Run r = g.run("uninstall");
    EXPECT_EQ(r.out, uninstall_banner + uninstalled);
    EXPECT_EQ(g.file(tactical), t0);
    EXPECT_EQ(g.file(worldmap), w0);
}

const Bytes another_run = kit::cp866("\nДругая установка или отмена русификации уже идёт: дождитесь её конца\a\n"
                                     "и запустите программу ещё раз. Ничего не изменено.\n");

// A process named name that holds the lock on path until it is killed,
// as another run, or another program, would.
pid_t hold_lock(const std::string &path, const char *name)
{
    int ready[2];
    if (pipe(ready) != 0)
        return -1;
    pid_t pid = fork();
    if (pid == 0) {
        prctl(PR_SET_NAME, name);
        int fd = open(path.c_str(), O_RDONLY);
        if (fd < 0 || flock(fd, LOCK_EX) != 0)
            _exit(1);
        if (write(ready[1], "y", 1) != 1)
            _exit(1);
        for (;;)
            pause();
    }
    close(ready[1]);
    char c;
    bool held = read(ready[0], &c, 1) == 1;
    close(ready[0]);
    return held ? pid : -1;
}

// One run on a game at a time (patch run invariant P5): a second waits a
// few seconds for the lock on tactical.exe, then refuses with nothing
// written, saying who holds it: another run, to wait for, or another
// program, named, to close. A lock let go while it waits lets it go on.
TEST(OneRunAtATime, ASecondRunWaitsThenRefusesUntouched)
{
    if (kit::foreign() || !kit::exists("/proc/locks"))
        GTEST_SKIP() << "flock and /proc/locks on the POSIX host";
    Game g;
    const struct {
        const char *holder;
        std::vector<const char *> programs;
    } cases[] = {{"install", {"install", "uninstall"}}, {"backup-tool", {"install"}}};
    for (const auto &c : cases) {
        pid_t holder = hold_lock(g / tactical, c.holder);
        ASSERT_GT(holder, 0);
        for (const char *program : c.programs) {
            SCOPED_TRACE(std::string(program) + ", the lock held by " + c.holder);
            kit::Run r = g.run(program);
            const Bytes banner = program[0] == 'i' ? install_banner : uninstall_banner;
            EXPECT_EQ(r.status, 1);
            if (c.holder == std::string("install")) {
                EXPECT_EQ(r.out, banner + another_run);
                EXPECT_EQ(r.err, "");
            } else {
                EXPECT_EQ(r.out, banner + kit::words("open_failure", {"veq2exe\\tactical.exe"}));
                EXPECT_EQ(r.err, kit::cp866(std::string(program) +
                                            ": veq2exe\\tactical.exe: файл заблокирован другой программой: " +
                                            c.holder + " (процесс " + std::to_string(holder) + "). Закройте её и" +
                                            " запустите " + program + " ещё раз. Ничего не изменено.\n"));
            }
            EXPECT_EQ(g.file(tactical), t0);
            EXPECT_EQ(g.file(worldmap), w0);
        }
        kill(holder, SIGKILL);
        waitpid(holder, nullptr, 0);
    }
    int fd = open((g / tactical).c_str(), O_RDONLY | O_CLOEXEC); // not held by the programs started
    ASSERT_GE(fd, 0);
    ASSERT_EQ(flock(fd, LOCK_EX), 0);
    std::thread let_go([fd] {
        usleep(500000);
        close(fd);
    });
    kit::Run r = g.run("install");
    let_go.join();
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(g.file(tactical), t1);
    EXPECT_EQ(g.file(worldmap), w1);
}

// install and uninstall started together: each finishes or refuses, and
// the game is whole, localised or not, never a mix (P2, P5).
TEST(OneRunAtATime, InstallAndUninstallTogetherLeaveAWholeGame)
{
    if (kit::foreign())
        GTEST_SKIP() << "two native processes at once";
    for (int round = 0; round < 10; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        Game g;
        kit::Run a, b;
        std::thread first([&] { a = g.run("install"); });
        std::thread second([&] { b = g.run("uninstall"); });
        first.join();
        second.join();
        for (const kit::Run *r : {&a, &b})
            EXPECT_TRUE(r->status == 0 || r->status == 1) << r->status << r->out;
        Bytes t = g.file(tactical), w = g.file(worldmap);
        EXPECT_TRUE((t == t0 && w == w0) || (t == t1 && w == w1));
    }
}

} // namespace
