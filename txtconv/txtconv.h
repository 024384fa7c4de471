#pragma once

#include "textrules.h"

#include <cstdio>

// Exit statuses of txtconv, named once here and listed in the README.
enum TxtconvStatus {
    txtconv_ok = 0,            // converted (also after the too-many-arguments message)
    txtconv_usage = 1,         // fewer than two arguments, or --help or --version with more
    txtconv_no_input = 2,      // the input cannot be opened
    txtconv_no_output = 3,     // the output cannot be opened
    txtconv_same_file = 4,     // input and output are one file
    txtconv_read_error = 5,    // the input failed while being read
    txtconv_write_error = 6,   // the output failed while being written or closed
    txtconv_console_error = 7, // a message could not be written
    txtconv_refused = 8,       // --strict, and the text has warnings; nothing written
};

// A code page 866 stream converted by the block loop, in 64 KiB blocks.
rules::Conv txtconv_convert(std::FILE *inp, std::FILE *outp, rules::Warnings &warnings);

// The whole run: files[1] into files[2], messages on con, warnings on
// err. Returns a TxtconvStatus.
int txtconv_run(int argc, char **files, std::FILE *con, std::FILE *err);
