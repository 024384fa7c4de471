// Per-host pieces of the platform layer.
#pragma once

#include <cstdio>
#include <string>

namespace plat {

// Code page 866 text as UTF-8.
std::string cp866_to_utf8(const std::string &text);

namespace host {
// Writes code page 866 message text to f, shown readably where f is a
// console or terminal. Returns 0, or -1 on a failed write.
int write_text(std::FILE *f, const std::string &cp866);
// Writes a file name or other argument, in the encoding the user gave it.
int write_arg(std::FILE *f, const std::string &arg);
} // namespace host

} // namespace plat
