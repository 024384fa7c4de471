// Every program's answer to the words users type first, and to a wrong
// command line: the status, the one stream that answers, what it says,
// and no file touched, in an empty folder and in one that holds a game,
// its kit and texts. This is the one table of the command lines; each
// program's own tests hold what the programs do with files.
#include "checkfile.h"
#include "harness.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

using kit::Bytes;

namespace fs = std::filesystem;

namespace {

struct Answer {
    const char *name;
    const char *program;
    std::vector<std::string> args;
    int status;
    bool on_err; // answered on standard error, standard output left empty
    Bytes starts;
    Bytes also = {}; // said somewhere in the answer too
};
void PrintTo(const Answer &a, std::ostream *os) { *os << a.name; }

class Answers : public testing::TestWithParam<Answer> {};

// A folder as a player or a translator has it: the game, its kit, texts.
void lay_game_and_texts(kit::Scratch &d)
{
    for (const char *name : {"installa.dat", "installb.dat", "uninsta.dat", "uninstb.dat"})
        kit::write_file(d / name, kit::block(3, "XY"));
    std::filesystem::create_directories(d / "veq2exe");
    std::filesystem::create_directories(d / "veqexe");
    kit::write_file(d / "veq2exe/tactical.exe", Bytes(100, 't'));
    kit::write_file(d / "veqexe/worldmap.exe", Bytes(50, 'w'));
    kit::write_file(d / "in.866", kit::cp866("Текст\r\n"));
    kit::write_file(d / "in.txt", "текст\n");
    kit::write_file(d / "in2.txt", "второй текст\n");
}

TEST_P(Answers, StatusAndStream)
{
    const Answer &a = GetParam();
    for (bool with_files : {false, true}) {
        SCOPED_TRACE(with_files ? "in a game's folder" : "in an empty folder");
        kit::Scratch d;
        if (with_files)
            lay_game_and_texts(d);
        const auto before = kit::snapshot(d.path);
        kit::Run r = kit::run(kit::program(a.program), a.args, d.path);
        EXPECT_EQ(r.status, a.status);
        const Bytes &answer = a.on_err ? r.err : r.out;
        EXPECT_EQ(answer.substr(0, a.starts.size()), a.starts);
        EXPECT_NE(answer.find(a.also), Bytes::npos) << answer;
        EXPECT_EQ(a.on_err ? r.out : r.err, "");
        EXPECT_EQ(kit::snapshot(d.path), before);
    }
}

Bytes not_understood(const std::string &arg) { return kit::cp866("\nНепонятный аргумент: " + arg + "\n"); }

const Bytes install_usage = kit::cp866("Программа руссификации VEQ.\n\nЗапускайте install без аргументов");
const Bytes uninstall_usage = kit::cp866("Программа отмены русификации VEQ.\n\nЗапускайте uninstall без аргументов");
const Bytes install_version = "install (veqkit) " KIT_VERSION "\n";
const Bytes txtconv_usage = "usage: txtconv [--strict] [--force] INPUT OUTPUT\n";
const Bytes txtconv_version = "txtconv (veqkit) " KIT_VERSION "\n";
const Bytes mktext_usage = "usage: mktext [--strict] [--force] [--from ENCODING] IN OUT\n";
const Bytes mktext_version = "mktext (veqkit) " KIT_VERSION "\n";
const Bytes mkpatch_usage = "usage: mkpatch ORIGINAL MODIFIED PATCH [UNDO]\n";
const Bytes mkpatch_version = "mkpatch (veqkit) " KIT_VERSION "\n";

// clang-format off
INSTANTIATE_TEST_SUITE_P(Table, Answers, testing::Values(
    Answer{"InstallHelp", "install", {"--help"}, 0, false, install_usage},
    Answer{"InstallShortHelp", "install", {"-h"}, 0, false, install_usage},
    Answer{"InstallDosHelp", "install", {"/?"}, 0, false, install_usage},
    Answer{"InstallVersion", "install", {"--version"}, 0, false, install_version},
    Answer{"InstallHelpWithMore", "install", {"--help", "extra"}, 7, false, install_usage},
    Answer{"InstallHelpTwice", "install", {"--help", "-h"}, 7, false, install_usage},
    Answer{"InstallVersionWithMore", "install", {"--version", "extra"}, 7, false, install_usage},
    Answer{"InstallUnknownOption", "install", {"--frob"}, 7, false, install_usage, not_understood("--frob")},
    // What a player may type expecting something else, --undo above all.
    Answer{"InstallUndo", "install", {"--undo"}, 7, false, install_usage, not_understood("--undo")},
    Answer{"InstallDashHelp", "install", {"-help"}, 7, false, install_usage, not_understood("-help")},
    Answer{"InstallSlashHelp", "install", {"/help"}, 7, false, install_usage, not_understood("/help")},
    Answer{"InstallDashQuestion", "install", {"-?"}, 7, false, install_usage, not_understood("-?")},
    Answer{"InstallAPatchFile", "install", {"installb.dat"}, 7, false, install_usage, not_understood("installb.dat")},
    Answer{"InstallEmpty", "install", {""}, 7, false, install_usage, not_understood("")},
    Answer{"UninstallHelp", "uninstall", {"--help"}, 0, false, uninstall_usage},
    Answer{"UninstallShortHelp", "uninstall", {"-h"}, 0, false, uninstall_usage},
    Answer{"UninstallDosHelp", "uninstall", {"/?"}, 0, false, uninstall_usage},
    Answer{"UninstallVersion", "uninstall", {"--version"}, 0, false, "uninstall (veqkit) " KIT_VERSION "\n"},
    Answer{"UninstallHelpWithMore", "uninstall", {"--help", "extra"}, 7, false, uninstall_usage},
    Answer{"UninstallUnknownOption", "uninstall", {"--frob"}, 7, false, uninstall_usage},
    Answer{"TxtconvHelp", "txtconv", {"--help"}, 0, false, txtconv_usage},
    Answer{"TxtconvShortHelp", "txtconv", {"-h"}, 0, false, txtconv_usage},
    Answer{"TxtconvDosHelp", "txtconv", {"/?"}, 0, false, txtconv_usage},
    Answer{"TxtconvVersion", "txtconv", {"--version"}, 0, false, txtconv_version},
    Answer{"TxtconvHelpWithMore", "txtconv", {"--help", "extra"}, 1, false, txtconv_usage},
    Answer{"TxtconvUnknownOption", "txtconv", {"--frob"}, 1, false, kit::cp866("\nМало аpгументов.\n")},
    Answer{"MktextHelp", "mktext", {"--help"}, 0, false, mktext_usage},
    Answer{"MktextShortHelp", "mktext", {"-h"}, 0, false, mktext_usage},
    Answer{"MktextDosHelp", "mktext", {"/?"}, 0, false, mktext_usage},
    Answer{"MktextVersion", "mktext", {"--version"}, 0, false, mktext_version},
    Answer{"MktextHelpWithMore", "mktext", {"--help", "extra"}, 1, true, "mktext: --help takes no other argument\n" + mktext_usage},
    Answer{"MktextUnknownOption", "mktext", {"--frob"}, 1, true, "mktext: unknown option --frob\n" + mktext_usage},
    Answer{"MktextUnknownOptionBeforeAFile", "mktext", {"--fast", "in.txt"}, 1, true, "mktext: unknown option --fast\n"},
    Answer{"MktextNoArguments", "mktext", {}, 1, true, "mktext: expected IN OUT\n" + mktext_usage},
    Answer{"MktextThreeArguments", "mktext", {"in.txt", "a", "b"}, 1, true, "mktext: expected IN OUT\n"},
    Answer{"MktextShowWithoutFile", "mktext", {"--show"}, 1, true, "mktext: --show takes one game text\n"},
    Answer{"MkpatchHelp", "mkpatch", {"--help"}, 0, false, mkpatch_usage},
    Answer{"MkpatchShortHelp", "mkpatch", {"-h"}, 0, false, mkpatch_usage},
    Answer{"MkpatchDosHelp", "mkpatch", {"/?"}, 0, false, mkpatch_usage},
    Answer{"MkpatchVersion", "mkpatch", {"--version"}, 0, false, mkpatch_version},
    Answer{"MkpatchHelpWithMore", "mkpatch", {"--help", "extra"}, 8, true, "mkpatch: --help takes no other argument\n" + mkpatch_usage},
    Answer{"MkpatchUnknownOption", "mkpatch", {"--frob"}, 8, true, "mkpatch: unknown option --frob\n" + mkpatch_usage},
    Answer{"MkpatchHelpIsWhole", "mkpatch", {"--help"}, 0, false, mkpatch_usage, "Exit status:"},
    Answer{"MkpatchNoArguments", "mkpatch", {}, 8, true, "", "\nusage: mkpatch"},
    Answer{"MkpatchTwoArguments", "mkpatch", {"a", "b"}, 8, true, "", "\nusage: mkpatch"},
    Answer{"MkpatchFiveArguments", "mkpatch", {"a", "b", "c", "d", "e"}, 8, true, "", "\nusage: mkpatch"},
    Answer{"MkpatchListWithoutFile", "mkpatch", {"--list"}, 8, true, "", "\nusage: mkpatch"},
    Answer{"MkpatchCheckWithOneFile", "mkpatch", {"--check", "p"}, 8, true, "", "\nusage: mkpatch"},
    Answer{"MkpatchUnknownOptionBeforeAFile", "mkpatch", {"--frobnicate", "x"}, 8, true, "", "\nusage: mkpatch"},
    // An empty name is a wrong command line: never a check, "/", or nothing.
    Answer{"TxtconvEmptyOutput", "txtconv", {"in.866", ""}, 1, false, txtconv_usage},
    Answer{"TxtconvEmptyInput", "txtconv", {"", "out.dat"}, 1, false, txtconv_usage},
    Answer{"MktextEmptyOutput", "mktext", {"in.txt", ""}, 1, true, "mktext: an empty file or folder name\n" + mktext_usage},
    Answer{"MktextEmptyFolder", "mktext", {"-d", "", "in.txt"}, 1, true, "mktext: an empty file or folder name\n" + mktext_usage},
    Answer{"MkpatchEmptyName", "mkpatch", {"orig.bin", "mod.bin", ""}, 8, true, "mkpatch: an empty file name\n" + mkpatch_usage}),
    testing::PrintToStringParamName());
// clang-format on

// A program started with a standard descriptor closed: the first file it
// opens must not take that number and get its messages. Each run must
// leave exactly the files, and end with the status, that it does with
// all three open.
struct Closed {
    const char *name;
    const char *program;
    std::vector<std::string> args;
    std::vector<std::pair<std::string, Bytes>> files;
};
void PrintTo(const Closed &c, std::ostream *os) { *os << c.name; }

class ClosedDescriptors : public testing::TestWithParam<Closed> {};

TEST_P(ClosedDescriptors, GetNoMessageIntoAFile)
{
    const Closed &c = GetParam();
    if (kit::foreign() || !kit::exists("/bin/sh"))
        GTEST_SKIP() << "POSIX descriptors";
    auto run = [&](const std::string &redirect) {
        kit::Scratch d;
        for (const auto &[name, bytes] : c.files)
            kit::write_file(d / name, bytes);
        std::vector<std::string> args{"-c", "exec \"$0\" \"$@\" " + redirect, kit::program(c.program)};
        args.insert(args.end(), c.args.begin(), c.args.end());
        int status = kit::run("/bin/sh", args, d.path).status;
        return std::make_pair(status, kit::snapshot(d.path));
    };
    const auto open = run("");
    for (const char *redirect : {"<&-", ">&-", "2>&-"}) {
        SCOPED_TRACE(redirect);
        const auto closed = run(redirect);
        EXPECT_EQ(closed.first, open.first);
        EXPECT_EQ(closed.second, open.second);
    }
}

// A text asked for on "-" never comes from, or goes to, the null device
// that stands in for a closed standard descriptor: refused, nothing
// written, where a closed descriptor only loses messages above.
TEST(ClosedDescriptors, ADashOnAClosedStreamIsRefused)
{
    if (kit::foreign() || !kit::exists("/bin/sh"))
        GTEST_SKIP() << "POSIX descriptors";
    const struct {
        std::vector<std::string> args;
        const char *redirect;
        int status;
        const char *says;
    } cases[] = {
        {{"in.txt", "-"}, ">&-", 5, "mktext: standard output: is closed; nothing was written\n"},
        {{"-", "out.dat"}, "<&-", 2, "mktext: standard input: is closed: there is no text to read\n"},
        {{"--show", "-"}, "<&-", 2, "mktext: standard input: is closed: there is no game text to read\n"},
        {{"--show", "in.txt"}, ">&-", 7, "mktext: standard output: is closed: --show has nowhere to show the text\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.args[0] + " " + c.args[1] + " " + c.redirect);
        kit::Scratch d;
        kit::write_file(d / "in.txt", "текст\n");
        std::vector<std::string> args{"-c", std::string("exec \"$0\" \"$@\" ") + c.redirect, kit::program("mktext")};
        args.insert(args.end(), c.args.begin(), c.args.end());
        kit::Run r = kit::run("/bin/sh", args, d.path);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.err, c.says);
        EXPECT_EQ(kit::snapshot(d.path).size(), 1u); // in.txt alone
    }
}

const Bytes game_a = kit::block(3, "TAC"), game_b = kit::block(0, "mz");

patch::Sum sum(const Bytes &b)
{
    patch::Sum s;
    patch::add(s, reinterpret_cast<const unsigned char *>(b.data()), b.size());
    return s;
}
// Check files for tactical.exe "MZ tactical" and a worldmap.exe that is
// missing: tactical.exe is open for update when the messages come.
Bytes check_a(const Bytes &patch) { return patch::format({sum(patch), sum("MZ tactical"), sum("MZ TACtical")}); }
const Bytes check_b = patch::format({sum(game_b), sum("MZ worldmap"), sum("mz worldmap")});

// clang-format off
INSTANTIATE_TEST_SUITE_P(Table, ClosedDescriptors, testing::Values(
    // worldmap.exe missing: the messages on both streams, tactical.exe
    // patched first without check files, open with them.
    Closed{"Install", "install", {}, {{"veq2exe/tactical.exe", "MZ tactical"}, {"installa.dat", game_a}, {"installb.dat", game_b}}},
    Closed{"InstallChecked", "install", {}, {{"veq2exe/tactical.exe", "MZ tactical"}, {"installa.dat", game_a}, {"installb.dat", game_b},
                                             {"installa.sum", check_a(game_a)}, {"installb.sum", check_b}}},
    Closed{"UninstallChecked", "uninstall", {}, {{"veq2exe/tactical.exe", "MZ tactical"}, {"uninsta.dat", game_a}, {"uninstb.dat", game_b},
                                                 {"uninsta.sum", check_a(game_a)}, {"uninstb.sum", check_b}}},
    Closed{"TxtconvWithAWarning", "txtconv", {"in.866", "out.dat"}, {{"in.866", "Latin [text] \r\n"}}},
    Closed{"MktextWithAWarning", "mktext", {"in.txt", "out.dat"}, {{"in.txt", "Latin слова\n"}}},
    Closed{"Mkpatch", "mkpatch", {"orig.bin", "mod.bin", "p.dat", "u.dat"}, {{"orig.bin", "abcdef"}, {"mod.bin", "abXdef"}}}),
    testing::PrintToStringParamName());
// clang-format on

// Names that are not what they seem: a path through /proc is replaced
// like any other, a descriptor name needs a whole number, and control
// characters in a name are shown escaped, never sent to the terminal.
TEST(Names, ThatAreNotWhatTheySeem)
{
    if (kit::foreign() || !kit::exists("/proc/self/cwd"))
        GTEST_SKIP() << "the POSIX host's /proc";
    kit::Scratch d;
    kit::write_file(d / "bad.txt", "€\n");
    kit::write_file(d / "in.txt", "текст\n");
    kit::write_file(d / "victim", "kept");
    kit::Run r = kit::run(kit::program("mktext"), {"bad.txt", "/proc/self/cwd/out.dat"}, d.path);
    EXPECT_EQ(r.status, 3);
    EXPECT_FALSE(kit::exists(d / "out.dat")) << "refused: nothing written";
    r = kit::run("/bin/sh", {"-c", "exec \"$0\" in.txt /dev/fd/x <victim", kit::program("mktext")}, d.path);
    EXPECT_NE(r.status, 0);
    EXPECT_EQ(kit::read_file(d / "victim"), "kept");
    r = kit::run(kit::program("mktext"), {"in.txt", "/proc/self/cwd/out.dat"}, d.path);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(kit::exists(d / "out.dat"));
    r = kit::run(kit::program("mktext"), {"no\nsuch\x1b[2J.txt", "out.dat"}, d.path);
    EXPECT_EQ(r.err, "mktext: no\\nsuch\\033[2J.txt: cannot open: No such file or directory\n");
    r = kit::run(kit::program("txtconv"), {"no\tsuch", "out.dat"}, d.path);
    EXPECT_EQ(r.out, "\nCan't open the file no\\tsuch\n");
}

// NewFile invariant 5: a name that ends in "/" or "/." names a folder,
// whether or not one is there, and is refused as an output that cannot be
// written, with nothing made; this process's own descriptor names, in
// every form, are written through the descriptor, never replaced.
TEST(Names, OfAFolderAreNoOutputAndOfADescriptorAreWrittenThroughIt)
{
    if (kit::foreign() || !kit::exists("/proc/thread-self/fd"))
        GTEST_SKIP() << "the POSIX host's names";
    const struct {
        const char *program;
        std::vector<std::string> args; // the output last
        int status;
    } programs[] = {{"txtconv", {"in.866"}, 3}, {"mktext", {"in.txt"}, 5}, {"mkpatch", {"orig.bin", "mod.bin"}, 7}};
    for (const auto &p : programs)
        for (const char *out : {"newdir/", "newdir/.", "sub/x/", "old.dat/", "old.dat/.", "./", ".", "..",
                                "/dev/fd/1/.", "/proc/self/fd/1/"}) {
            SCOPED_TRACE(std::string(p.program) + " " + out);
            kit::Scratch d;
            fs::create_directory(d / "sub");
            kit::write_file(d / "in.866", "\xA0\r\n");
            kit::write_file(d / "in.txt", "текст\n");
            kit::write_file(d / "orig.bin", "abc");
            kit::write_file(d / "mod.bin", "abd");
            kit::write_file(d / "old.dat", "old");
            const auto before = kit::snapshot(d.path);
            std::vector<std::string> args = p.args;
            args.push_back(out);
            kit::Run r = kit::run(kit::program(p.program), args, d.path);
            EXPECT_EQ(r.status, p.status);
            EXPECT_NE(r.err.find("names a folder, not a file; name a file in it"), Bytes::npos) << r.err;
            EXPECT_EQ(kit::snapshot(d.path), before);
        }
    for (const char *name : {"/dev/fd/5", "/proc/self/fd/5", "/proc/thread-self/fd/5"}) {
        SCOPED_TRACE(name);
        kit::Scratch d;
        kit::write_file(d / "in.txt", "текст\n");
        kit::write_file(d / "out.dat", "old");
        struct stat before = {};
        ASSERT_EQ(stat((d / "out.dat").c_str(), &before), 0);
        kit::Run r =
            kit::run("/bin/sh", {"-c", "exec \"$0\" in.txt \"$1\" 5>out.dat", kit::program("mktext"), name}, d.path);
        EXPECT_EQ(r.status, 0) << r.err;
        struct stat after = {};
        ASSERT_EQ(stat((d / "out.dat").c_str(), &after), 0);
        EXPECT_EQ(after.st_ino, before.st_ino) << "written through the descriptor, not replaced";
        EXPECT_EQ(kit::read_file(d / "out.dat"), "ntrcn \n");
        EXPECT_EQ(kit::snapshot(d.path).size(), 2u);
    }
}

} // namespace
