// The report of the rules' silent changes, in the words txtconv and
// mktext both use, and the guard of their outputs.
#pragma once

#include "platform.h"
#include "textrules.h"
#include "words.h"

#include <cstdio>
#include <string>

namespace rules {

// Writes to err, for each kind of silent change in w, a line at each of
// its places (up to Tally::kept, then how many more) in the form editors
// jump to, "NAME:LINE:COLUMN: warning: COUNT ...", in voice v. Returns
// how many kinds there were, or -1 when a line could not be written.
int report_warnings(std::FILE *err, const char *name, const Warnings &w, Voice v = Voice::command_line);

// The lines of one kind.
int warn(std::FILE *err, const char *name, const Tally &t, const Phrase &what, Voice v);

// What an output about to be replaced holds (plat::existing_output), by
// the text rules' word: a source text holds a byte that no game text
// holds (above 0x8B, the highest code of the encoding, which a byte
// order mark is too) or a CR (the rules turn every CR into a space).
plat::Existing existing_output(const std::string &name, const std::string &input = {});

} // namespace rules
