// Per-host pieces of the platform layer.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "files.h"
#include "output.h"

namespace plat {

namespace host {
// The character sets a console may want the messages in.
enum class Charset { utf8, cp866, koi8r, cp1251 };
} // namespace host
// Code page 866 text in charset; a character the set lacks as '?'.
std::string text_in(host::Charset charset, const std::string &cp866);

// The next line of in, without its LF or CR LF, for read_password: false
// when in ends, or fails, before a line.
bool read_line(std::FILE *in, std::string &line);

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

// Where an output named name goes: into place.target, in place (direct)
// or by a temporary file beside it. Returns 0, or an errno value when it
// cannot be written, with place.why in words where the host has them.
// What it opens is closed by release().
using Place = OutputPlace;
// Opens path with open(2)'s flags, following its symbolic links one at a
// time by descriptor, and only as invariant L1 (posix/output.cpp) lets a
// link be followed: else -1 with errno EACCES, and plat::refused_for_link
// (path) then holds until path is opened again.
int open_following(const std::string &path, int flags);
int place_of(const std::string &name, Place &place);
// Why no file can be made in folder dir (errno e), and what to do.
std::string cannot_create_in(const std::string &dir, int e);
void release(Place &place);
// The folder of path ("." when it names none) and the name in it; any
// of separators ends a folder.
void split_path(const std::string &path, const char *separators, std::string &dir, std::string &base);
// Whether a name, as the user wrote it, can only name a folder: its last
// component, after the last of separators, is empty, "." or "..".
bool names_folder(const std::string &name, const char *separators);
std::FILE *open_direct(const std::string &name, const Place &place);
// Creates a new file beside the target under a name of fixed length,
// which its owner alone may read and write until it is finished; its
// name, as the other calls take it, goes to tmp.
std::FILE *create_temp(Place &place, std::string &tmp);
// Flushes the file's bytes to the disk; 0, or -1 with errno set.
int sync_file(std::FILE *f);
// Gives the temporary file, on its own descriptor, what the target it
// replaces has: owner and group where the process may (else no
// set-user-ID or set-group-ID bit), permission bits, ACL and extended
// attributes; a new output the usual mode. Notes its identity in place.
// 0, or -1 with errno set.
int finish_temp(std::FILE *f, Place &place);
// Renames tmp over the target and makes the rename last (the folder
// flushed); refused when tmp no longer holds the file written.
int replace_file(const std::string &tmp, const Place &place);
// Puts tmp in place of the target and keeps the old file: backup gets
// its name, or stays empty when there was none.
int swap_in(const std::string &tmp, const Place &place, std::string &backup);
// Undoes swap_in: the old file back over the target, or, with no
// backup, the new one removed.
int put_back(const std::string &backup, const Place &place);
// Removes a temporary file or a backup made beside the target.
int remove_temp(const std::string &tmp, const Place &place);
// Removes the file name in folder dirfd (-1: name is a path):
// async-signal-safe.
void unlink_now(int dirfd, const char *name);
// Sends every signal that would end the program and can be caught to
// handler, unless it is ignored; one that something else handled
// already (a sanitizer) goes on to it after handler (pass_on).
void catch_signals(void (*handler)(int));
// From a handler: sig goes on to what would have handled it before
// catch_signals (the default action, or a sanitizer's report), at once.
// Async-signal-safe.
void pass_on(int sig);
// Holds every signal that can be held (on), for a commit, or lets in
// again those that were not held before.
void hold_signals(bool on);
// Holds (on) or lets in the signals that the C library keeps for itself
// and that no handler may catch, where the host has them: held while a
// temporary file exists, which they would leave behind.
void hold_reserved(bool on);
} // namespace host

} // namespace plat
