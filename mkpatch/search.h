// The search for the smallest patch: mkpatch's make mode and the tests
// and the fuzz target call it on open streams.
#pragma once

#include "checkfile.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>

struct Made {
    enum Kind {
        made,
        shorter,     // MODIFIED ends before ORIGINAL
        undo_longer, // an undo patch cannot shorten MODIFIED back
        too_far,     // a change lies beyond a 32-bit signed offset
        read_original,
        read_modified,
        write_patch,
        write_undo,
        bad_limit, // a block limit outside 1 to 65535, which no len could hold
    } kind = made;
    std::uint64_t blocks = 0, data = 0, size = 0; // of the patch
    std::int64_t at = 0;                          // position where it was refused
    // What the check files hold: both inputs and both outputs whole.
    patch::Sum original, modified, patch, undo;
};

// Writes to patch the blocks that turn original into modified, and to
// undo (when not null) the same ranges with the original bytes. Streams
// both inputs; holds no more than one block besides its read buffers.
// limit: the most data bytes in a block, the format's 65535 but in tests;
// one outside 1 to 65535 is refused (bad_limit) before anything is read.
Made make(std::FILE *original, std::FILE *modified, std::FILE *patch, std::FILE *undo, std::size_t limit = 0xFFFF);
