#pragma once

#include <cstdio>

// Exit statuses of mktext, named once here; --help and the README list them.
enum MktextStatus {
    mktext_ok = 0,            // converted (also with warnings); --show printed
    mktext_usage = 1,         // wrong command line
    mktext_no_input = 2,      // the input cannot be opened
    mktext_refused = 3,       // a character the game cannot show, or a byte that is not UTF-8; nothing written
    mktext_read_error = 4,    // the input failed while being read; nothing written
    mktext_write_error = 5,   // the output cannot be written; an existing one is left as it was
    mktext_same_file = 6,     // input and output are one file
    mktext_console_error = 7, // a message or the --show text could not be written
};

// The whole program. Returns an MktextStatus.
int mktext_run(int argc, char **argv, std::FILE *out, std::FILE *err);
