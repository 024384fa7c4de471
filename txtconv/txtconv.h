#pragma once

#include <cstdint>
#include <cstdio>

// Exit statuses of txtconv, named once here and listed in the README.
enum TxtconvStatus {
    txtconv_ok = 0,          // converted (also after the too-many-arguments message)
    txtconv_usage = 1,       // fewer than two arguments
    txtconv_no_input = 2,    // the input cannot be opened
    txtconv_no_output = 3,   // the output cannot be opened
    txtconv_same_file = 4,   // input and output are one file
    txtconv_read_error = 5,  // the input failed while being read
    txtconv_write_error = 6, // the output failed while being written or closed
    txtconv_console_error = 7, // a message could not be written
};

// Input bytes that have no code in the game's encoding.
struct Unmapped {
    std::uint64_t count = 0;
    std::uint64_t line = 0, column = 0; // of the first, both from 1
};

enum class Conv { done, read_error, write_error };

// The conversion loop over open streams: one output byte per pass, the
// input read once, but for the byte that a step back hands out again.
Conv convert(std::FILE *inp, std::FILE *outp, Unmapped &unmapped);

// The whole run: files[1] into files[2], messages on con, the warning
// about unmapped bytes on err. Returns a TxtconvStatus.
int txtconv_run(int argc, char **files, std::FILE *con, std::FILE *err);
