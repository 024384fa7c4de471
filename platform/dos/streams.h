// The DOS build's streams: std::FILE over DOS file handles, each with a
// small buffer of its own, for the cores' stdio calls (stdio.cpp).
#pragma once

#include <cstdint>
#include <cstdio>

namespace dosrt {

// A stream on an open handle, for reading or writing as the caller
// uses it; null with errno EMFILE when every stream is taken (the
// handle is then left open).
std::FILE *stream_on(int handle);

// The handle under f.
int handle_of(std::FILE *f);

// Moves f to byte pos of its file: what it buffered is written, or let
// go (a read stream keeps its buffer when pos falls in it). 0, or -1
// with errno set.
int seek(std::FILE *f, std::uint32_t pos);

// Reads up to n bytes of f's file at pos, by the handle, after f's
// buffered bytes are written; f then starts afresh from there. The
// bytes read, fewer only at the end, or -1 with errno set.
long read_at(std::FILE *f, std::uint32_t pos, unsigned char *buf, unsigned n);

// Reads up to n bytes from f's position into seg:0, outside the program's
// segment, as one DOS call; what f buffered is written or let go first.
// The bytes read, 0 at the end, or -1 with errno set.
long read_far(std::FILE *f, std::uint16_t seg, unsigned n);

} // namespace dosrt
