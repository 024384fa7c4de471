#pragma once

#include <cstddef>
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
};

struct Made {
    enum Kind {
        made,
        shorter,       // MODIFIED ends before ORIGINAL
        undo_longer,   // an undo patch cannot shorten MODIFIED back
        too_far,       // a change lies beyond a 32-bit signed offset
        read_original,
        read_modified,
        write_patch,
        write_undo,
    } kind = made;
    std::uint64_t blocks = 0, data = 0, size = 0; // of the patch
    std::int64_t at = 0;                          // position where it was refused
};

// Writes to patch the blocks that turn original into modified, and to
// undo (when not null) the same ranges with the original bytes. Streams
// both inputs; holds no more than one block besides its read buffers.
// limit: the most data bytes in a block, the format's 65535 but in tests.
Made make(std::FILE *original, std::FILE *modified, std::FILE *patch, std::FILE *undo, std::size_t limit = 0xFFFF);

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

// The whole program. Returns an MkpatchStatus.
int mkpatch_run(int argc, char **argv, std::FILE *out, std::FILE *err);
