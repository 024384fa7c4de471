// The look-up pass of the block loop: each byte of a block replaced by
// its step in the rules' table (its game code, or the mark of a byte that
// needs a rule), 32 bytes at a time with AVX2 where the processor has it,
// two bytes a look-up elsewhere and in the browser. Both give the same
// bytes (the tests hold them to each other at every length and alignment).
#pragma once

#include <cstddef>

namespace rules {

// Codes n bytes of from into to, by whichever loop this processor runs
// best, unless use_vector_loop(false) asked for the portable one.
void code_block(const unsigned char *from, unsigned char *to, std::size_t n);

// The portable loop, and the vector loop where it was built and the
// processor has AVX2 (false and nothing done otherwise).
void code_block_portable(const unsigned char *from, unsigned char *to, std::size_t n);
bool code_block_vector(const unsigned char *from, unsigned char *to, std::size_t n);

// Whether code_block may take the vector loop: for the tests, which run
// the block loop both ways.
void use_vector_loop(bool yes);

} // namespace rules
