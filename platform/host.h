// Per-host pieces of the platform layer.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

namespace plat {

// Code page 866 text as UTF-8.
std::string cp866_to_utf8(const std::string &text);

// f handed to the test seam, when one is set.
std::FILE *hooked(std::FILE *f, const std::string &name, const char *mode);

namespace host {
// Positions f at pos, which is not negative; 64-bit.
int seek64(std::FILE *f, std::int64_t pos);
// read_at on the file of f, which has a descriptor; -2 when it has none.
std::int64_t read_at(std::FILE *f, std::int64_t pos, unsigned char *buf, std::size_t n);
// Writes code page 866 message text to f, shown readably where f is a
// console or terminal. Returns 0, or -1 on a failed write.
int write_text(std::FILE *f, const std::string &cp866);
// Writes a file name or other argument, in the encoding the user gave it.
int write_arg(std::FILE *f, const std::string &arg);

// Where an output named name goes: into target, in place (direct) or by
// a temporary file in dir; mode holds the permission bits of an existing
// target, or -1. Returns 0, or an errno value when it cannot be written.
struct Place {
    std::string target, dir;
    bool direct = false;
    long mode = -1; // of an existing target
    unsigned long uid = 0, gid = 0;
    int fd = -1; // an open file named by a descriptor (/dev/stdout), written through it
};
int place_of(const std::string &name, Place &place);
// The folder of path ("." when it names none) and the name in it; any
// of separators ends a folder.
void split_path(const std::string &path, const char *separators, std::string &dir, std::string &base);
std::FILE *open_direct(const std::string &name, const Place &place);
// Creates a new file in place.dir under a name of fixed length, which
// its owner alone may read and write until it is finished; its name goes
// to tmp.
std::FILE *create_temp(const Place &place, std::string &tmp);
// Flushes the file's bytes to the disk; 0, or -1 with errno set.
int sync_file(std::FILE *f);
// Gives the finished tmp what the target it replaces has: owner and
// group where the process may (else no set-user-ID or set-group-ID
// bit), permission bits, ACL and extended attributes; a new output the
// usual mode. 0, or -1 with errno set.
int finish_temp(const std::string &tmp, const Place &place);
// Renames tmp over path and makes the rename last (the folder flushed).
int replace_file(const std::string &tmp, const std::string &path);
// Keeps the file at path under a new name in its folder, for putting it
// back; backup gets the name, or stays empty when path has no file.
int keep_old(const std::string &path, std::string &backup);
// Removes the file, or renames it: async-signal-safe.
void unlink_now(const char *path);
void rename_now(const char *from, const char *to);
// Sends every signal that would end the program to handler (but SIGKILL
// and SIGSTOP, which cannot be caught), unless it is ignored.
void catch_signals(void (*handler)(int));
} // namespace host

} // namespace plat
