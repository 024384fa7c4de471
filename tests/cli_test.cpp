// Every program's answer to the words users type first, and to a wrong
// command line: the status, the one stream that answers, and no file
// touched.
#include "harness.h"

#include <gtest/gtest.h>

using kit::Bytes;

namespace {

struct Answer {
    const char *name;
    const char *program;
    std::vector<std::string> args;
    int status;
    bool on_err; // answered on standard error, standard output left empty
    Bytes starts;
};
void PrintTo(const Answer &a, std::ostream *os) { *os << a.name; }

class Answers : public testing::TestWithParam<Answer> {};

TEST_P(Answers, StatusAndStream)
{
    const Answer &a = GetParam();
    kit::Scratch d;
    kit::Run r = kit::run(kit::program(a.program), a.args, d.path);
    EXPECT_EQ(r.status, a.status);
    const Bytes &answer = a.on_err ? r.err : r.out;
    EXPECT_EQ(answer.substr(0, a.starts.size()), a.starts);
    EXPECT_EQ(a.on_err ? r.out : r.err, "");
    EXPECT_TRUE(kit::snapshot(d.path).empty());
}

const Bytes install_usage = kit::cp866("Программа руссификации VEQ.\n\nЗапускайте install без аргументов");
const Bytes uninstall_usage = kit::cp866("Программа отмены русификации VEQ.\n\nЗапускайте uninstall без аргументов");
const Bytes install_version = "install (veqkit) " KIT_VERSION "\n";
const Bytes txtconv_usage = "usage: txtconv [--strict] INPUT OUTPUT\n";
const Bytes txtconv_version = "txtconv (veqkit) " KIT_VERSION "\n";
const Bytes mktext_usage = "usage: mktext [--strict] [--from ENCODING] IN OUT\n";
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
    Answer{"InstallVersionWithMore", "install", {"--version", "extra"}, 7, false, install_usage},
    Answer{"InstallUnknownOption", "install", {"--frob"}, 7, false, install_usage},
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
    Answer{"MkpatchHelp", "mkpatch", {"--help"}, 0, false, mkpatch_usage},
    Answer{"MkpatchShortHelp", "mkpatch", {"-h"}, 0, false, mkpatch_usage},
    Answer{"MkpatchDosHelp", "mkpatch", {"/?"}, 0, false, mkpatch_usage},
    Answer{"MkpatchVersion", "mkpatch", {"--version"}, 0, false, mkpatch_version},
    Answer{"MkpatchHelpWithMore", "mkpatch", {"--help", "extra"}, 8, true, "mkpatch: --help takes no other argument\n" + mkpatch_usage},
    Answer{"MkpatchUnknownOption", "mkpatch", {"--frob"}, 8, true, "mkpatch: unknown option --frob\n" + mkpatch_usage}),
    testing::PrintToStringParamName());
// clang-format on

} // namespace
