// Per-host pieces of the platform layer.
#pragma once

#include <cstdio>
#include <string>

namespace plat {

// Code page 866 text as UTF-8.
std::string cp866_to_utf8(const std::string &text);

namespace host {
// The bytes that show the code page 866 text on f's device.
std::string console_text(std::FILE *f, const std::string &text);
} // namespace host

} // namespace plat
