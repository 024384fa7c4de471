// The report of the rules' silent changes, in the words txtconv and
// mktext both use, and the guard of their outputs.
#pragma once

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

// What an output about to be replaced holds: nothing yet (or no regular
// file), a game text, or a source text, which an output must never
// replace: a byte that no game text holds (above 0x8B, the highest code
// of the encoding, which a byte order mark is too), a CR (the rules turn
// every CR into a space), or the input's own extension (a.txt over
// b.txt: the text translated from), judged from its first 64 KiB.
// unreadable, with errno set, when it cannot be told.
enum class Existing { none_or_game, source_text, unreadable };
Existing existing_output(const std::string &name, const std::string &input = {});

} // namespace rules
