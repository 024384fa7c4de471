// The report of the rules' silent changes, in the words txtconv and
// mktext both use, and the guard of their outputs.
#pragma once

#include "output.h"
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
// order mark and UTF-8's Cyrillic are too; a CR, which the rules turn
// into a space; '[', ']' or '_', which they turn into codes), or reads
// as what a translator writes and the rules never make (English words,
// a gettext catalogue). why gets which of these it was.
plat::Existing existing_output(const std::string &name, const std::string &input = {}, const char **why = nullptr);

// The same judgement of n bytes: the words of what makes them a source
// text, or null for a game text.
const char *source_text(const unsigned char *b, std::size_t n);

} // namespace rules
