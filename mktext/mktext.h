#pragma once

#include "charsets.h"
#include "cmdline.h"
#include "words.h"

#include <cstdio>
#include <functional>
#include <string>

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

namespace plat {
struct Reporter;
}

struct MktextOptions {
    rules::Encoding from = rules::Encoding::utf8;
    bool strict = false;
    bool force = false;                              // replace an existing OUT that looks like a source text
    bool force_encoding = false;                     // take --from as given, however the text reads
    int columns = 0;                                 // how columns count: 0 display cells, 1 characters, 2 bytes
    rules::Voice voice = rules::Voice::command_line; // the words of the report
};

// The conversion itself, on streams: the text on inp (named in_name in
// the report) into sink (sink_name), every problem and warning reported
// through o; with check, the summary says nothing of writing. guess, when
// given, tells what encoding a text that is not of its own seems to be
// in. Returns an MktextStatus; nothing is closed.
int convert_stream(const plat::Reporter &o, std::FILE *inp, const std::string &in_name, std::FILE *sink,
                   const std::string &sink_name, const MktextOptions &opt, bool check,
                   const std::function<rules::Verdict()> &guess);

// Whether a text said to be in opt.from, a code page, reads as that,
// judged from its first n bytes: mktext_refused, said through o, when it
// plainly is in another; a warning when it may be; mktext_ok otherwise,
// and always under opt.force_encoding.
int check_named_encoding(const plat::Reporter &o, const std::string &name, const MktextOptions &opt,
                         const unsigned char *head, std::size_t n);

// A game text as the game shows it, in UTF-8, as --show prints it.
std::string shown_text(const unsigned char *game, std::size_t n);

// The whole program. Returns an MktextStatus.
int mktext_run(int argc, char **argv, std::FILE *out, std::FILE *err);
