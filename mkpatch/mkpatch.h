// mkpatch's interface: its exit statuses, the verdict of --check and the
// whole program, for its main, the tests and the fuzz target.
#pragma once

#include "search.h"

#include <cstdint>
#include <cstdio>

// Exit statuses of mkpatch, named once here; --help and the README list them.
enum MkpatchStatus {
    mk_ok = 0,          // patch made; list without damage; check: applied
    mk_partly = 1,      // check: some blocks applied, not all
    mk_not_applied = 2, // check: no block applied
    mk_original = 3,    // check: every range holds the undo bytes
    mk_unknown = 4,     // check: a range holds neither version
    mk_damaged = 5,     // a patch file is damaged as install would judge it
    mk_refused = 6,     // the inputs cannot be expressed as a patch; nothing written
    mk_io_error = 7,    // a file cannot be opened, read or written
    mk_usage = 8,       // the command line is wrong
    mk_key = 9,         // --keygen, --sign: no key: not a secret key, a wrong or missing password
};

namespace mk {

struct Judged {
    enum Kind {
        applied,
        partly,
        not_applied,
        original,
        unknown,
        undo_mismatch, // UNDO's ranges are not PATCH's
        read_patch,
        read_undo,
        read_target,
    } kind = applied;
    std::uint64_t matching = 0, blocks = 0;
};

// Compares target with every block of a patch file already found sound
// (and with the undo patch's, when not null), each positioned at its start.
Judged judge(std::FILE *patch, std::FILE *target, std::FILE *undo);

} // namespace mk

// The whole program, with a password read from in. Returns an
// MkpatchStatus.
int mkpatch_run(int argc, char **argv, std::FILE *in, std::FILE *out, std::FILE *err);
inline int mkpatch_run(int argc, char **argv, std::FILE *out, std::FILE *err)
{
    return mkpatch_run(argc, argv, stdin, out, err);
}
