// The test seam: fault injection at every call the platform makes on a
// file. Always null in the programs themselves.
#pragma once

#include <cstdio>
#include <string>

namespace plat {

// A test seam for fault injection: when set, every stream the platform
// opens on a file, on every host, is handed to wrap, and the stream it
// returns is used instead; real gives back the stream wrap was handed;
// call is told of each call the platform makes on a wrapped stream's
// file by itself (read_at), and fails it by returning -1 with errno set.
// Always null in the programs themselves.
struct Seam {
    std::FILE *(*wrap)(std::FILE *real, const std::string &name, const char *mode);
    std::FILE *(*real)(std::FILE *f);
    int (*call)(std::FILE *f, const char *what);
};
extern Seam *seam;

} // namespace plat
