// mkpatch: makes, lists and checks the patch files that install applies.
// This file reads the command line; each mode has a file of its own.

#include "cmdline.h"
#include "modes.h"

#include <algorithm>
#include <string>
#include <vector>

namespace mk {

// Sorts the command line into a mode or a request for help or version, and returns the exit
// status. mkpatch_run copies the arguments, takes a leading option off them, then picks a branch
// by that option and by how many names remain; the mode functions do the work. The usage text is
// visible to other files through its extern declaration in modes.h, while the help text stays
// private here.
const char usage_text[] = "usage: mkpatch ORIGINAL MODIFIED PATCH [UNDO]\n"
                          "       mkpatch --list PATCH\n"
                          "       mkpatch --check PATCH TARGET [UNDO]\n";

namespace {

// The numbers under Exit status repeat MkpatchStatus by hand, so the two must change together.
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
                         "  8  wrong command line\n";

} // namespace

} // namespace mk

using namespace mk;

int mkpatch_run(int argc, char **argv, std::FILE *out, std::FILE *err)
{
    const plat::Reporter o{"mkpatch", out, err, usage_text, mk_usage};
    // Needs argc of at least 1, or the range would begin past its end.
    std::vector<std::string> args(argv + 1, argv + argc);
    plat::Asked asked = plat::asked(argc, argv);
    std::string mode;
    // Only a first -- is dropped, and mode then stays empty: -- --list b c leaves three names for
    // make_mode, with --list as ORIGINAL. A lone - also counts as a name.
    if (!args.empty() && args[0] == "--") {
        args.erase(args.begin());
    } else if (!args.empty() && args[0].size() > 1 && args[0][0] == '-') {
        mode = args[0];
        args.erase(args.begin());
    }
    int status;
    // Tested first, so an empty name is refused whatever the mode.
    if (std::find(args.begin(), args.end(), "") != args.end()) {
        status = o.usage("an empty file name");
    } else if (asked != plat::Asked::nothing) {
        // Reads argv[1] because args may have lost its first entry. Tested after the modes, -h
        // would end as an unknown option.
        status = o.answer(asked, argv[1], help_text);
    } else if (mode == "--list") {
        status = args.size() == 1 ? list_mode(o, args[0]) : o.usage("--list takes one patch file");
    } else if (mode == "--check") {
        status = args.size() == 2 || args.size() == 3
                     ? check_mode(o, args[0], args[1], args.size() == 3 ? args[2].c_str() : nullptr)
                     : o.usage("--check takes a patch file, a target and an optional undo patch");
    } else if (!mode.empty()) {
        status = o.usage("unknown option " + mode);
    } else if (args.size() == 3 || args.size() == 4) {
        // The UNDO pointer borrows from args, which outlives the call; null means no undo patch.
        status = make_mode(o, args[0], args[1], args[2], args.size() == 4 ? args[3].c_str() : nullptr);
    } else {
        status = o.usage("expected ORIGINAL MODIFIED PATCH [UNDO]");
    }
    return o.finish(status, mk_io_error);
}
