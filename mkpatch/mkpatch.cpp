// mkpatch: makes, lists and checks the patch files that install applies.
// This file reads the command line; each mode has a file of its own.

#include "cmdline.h"
#include "modes.h"
#include "output.h"

#include <algorithm>
#include <string>
#include <vector>

namespace mk {

const char usage_text[] = "usage: mkpatch ORIGINAL MODIFIED PATCH [UNDO]\n"
                          "       mkpatch --list PATCH\n"
                          "       mkpatch --check PATCH TARGET [UNDO]\n"
                          "       mkpatch --keygen PUBLIC_KEY SECRET_KEY\n"
                          "       mkpatch --sign SECRET_KEY CHECK_FILE...\n";

namespace {

const char help_text[] = "\n"
                         "Makes, lists and checks the patch files that install applies.\n"
                         "\n"
                         "  mkpatch ORIGINAL MODIFIED PATCH [UNDO]\n"
                         "      write PATCH, which turns ORIGINAL into MODIFIED, and UNDO, which\n"
                         "      turns MODIFIED back into ORIGINAL; MODIFIED may be longer than\n"
                         "      ORIGINAL (not with UNDO), never shorter\n"
                         "  mkpatch --list PATCH\n"
                         "      print each block and any damage that install would refuse\n"
                         "  mkpatch --check PATCH TARGET [UNDO]\n"
                         "      tell whether TARGET holds the patch\n"
                         "  mkpatch --keygen PUBLIC_KEY SECRET_KEY\n"
                         "      make the team's key pair, in minisign's format; the password is\n"
                         "      asked on the terminal (or read from standard input), empty for none\n"
                         "  mkpatch --sign SECRET_KEY CHECK_FILE...\n"
                         "      write CHECK_FILE.minisig beside each check file, a signature that\n"
                         "      programs built with the public key require (minisign -V reads it)\n"
                         "  --help (-h, /?), --version\n"
                         "\n"
                         "Exit status:\n"
                         "  0  done; --list: no damage; --check: applied\n"
                         "  1  --check: partly applied\n"
                         "  2  --check: not applied\n"
                         "  3  --check: original (every range holds the UNDO bytes)\n"
                         "  4  --check: unknown version (a range holds neither)\n"
                         "  5  a patch file is damaged\n"
                         "  6  refused: the files cannot be expressed as a patch; nothing written\n"
                         "  7  a file cannot be opened, read or written\n"
                         "  8  wrong command line\n"
                         "  9  --keygen, --sign: no key: not a secret key, a wrong or missing password\n";

} // namespace

} // namespace mk

using namespace mk;

int mkpatch_run(int argc, char **argv, std::FILE *in, std::FILE *out, std::FILE *err)
{
    const plat::Reporter o{"mkpatch", out, err, usage_text, mk_usage};
    std::vector<std::string> args(argv + 1, argv + argc);
    plat::Asked asked = plat::asked(argc, argv);
    std::string mode;
    if (!args.empty() && args[0] == "--") {
        args.erase(args.begin());
    } else if (!args.empty() && args[0].size() > 1 && args[0][0] == '-') {
        mode = args[0];
        args.erase(args.begin());
    }
    int status;
    if (std::find(args.begin(), args.end(), "") != args.end()) {
        status = o.usage("an empty file name");
    } else if (asked != plat::Asked::nothing) {
        status = o.answer(asked, argv[1], help_text);
    } else if (mode == "--list") {
        status = args.size() == 1 ? list_mode(o, args[0]) : o.usage("--list takes one patch file");
    } else if (mode == "--check") {
        status = args.size() == 2 || args.size() == 3
                     ? check_mode(o, args[0], args[1], args.size() == 3 ? args[2].c_str() : nullptr)
                     : o.usage("--check takes a patch file, a target and an optional undo patch");
    } else if (mode == "--keygen") {
        status = args.size() == 2 ? keygen_mode(o, in, args[0], args[1])
                                  : o.usage("--keygen takes the public key's and the secret key's file names");
    } else if (mode == "--sign") {
        status = args.size() < 2 ? o.usage("--sign takes a secret key and one check file or more")
                 : args.size() > 1 + plat::NewFile::most
                     ? o.usage("--sign takes at most " + std::to_string(plat::NewFile::most) + " check files at once")
                     : sign_mode(o, in, args[0], {args.begin() + 1, args.end()});
    } else if (!mode.empty()) {
        status = o.usage("unknown option " + mode);
    } else if (args.size() == 3 || args.size() == 4) {
        status = make_mode(o, args[0], args[1], args[2], args.size() == 4 ? args[3].c_str() : nullptr);
    } else {
        status = o.usage("expected ORIGINAL MODIFIED PATCH [UNDO]");
    }
    return o.finish(status, mk_io_error);
}
