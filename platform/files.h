// Files: byte access, opening the game's and the user's files as DOS
// did (by DOS names, read-only attributes, no waiting on a FIFO), 64-bit
// positions, reads by position, flushes, and telling two names apart.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

namespace plat {

// Whether the program lives in one 64 KiB segment (the DOS build, and a
// test build of the patch format): its buffers are small, and no file
// is ever held whole.
#if defined(KIT_SMALL_MEMORY)
inline constexpr bool small_memory = true;
#else
inline constexpr bool small_memory = false;
#endif

// Byte access without stream locking: the programs are single-threaded.
#if defined(_WIN32)
inline int getb(std::FILE *f) { return _getc_nolock(f); }
inline int putb(int c, std::FILE *f) { return _putc_nolock(c, f); }
#else
inline int getb(std::FILE *f) { return getc_unlocked(f); }
inline int putb(int c, std::FILE *f) { return putc_unlocked(c, f); }
#endif

// Starts the disk's copy of the bytes from from to to of f's file, which
// f has written, without waiting for it, once they are write_behind_step
// or more, and returns to; else returns from. A hint that lets a long
// output go to the disk while the program makes the rest, so that the
// flush at its end waits less: it fails nothing, and where the host has
// no such call it does nothing.
inline constexpr std::int64_t write_behind_step = std::int64_t{8} << 20;
std::int64_t write_behind(std::FILE *f, std::int64_t from, std::int64_t to);
// Waits for what write_behind started on f's descriptor, before f is
// flushed to the disk or closed: 0, or -1 with errno set when the disk
// refused part of f's bytes, which the flush at the end may not learn.
int write_behind_end(std::FILE *f);

// A temporary file to write and read back in binary mode, removed when
// closed; nullptr with errno set when none can be made.
std::FILE *scratch_file();

// A stream that takes every byte and keeps none (the null device);
// nullptr with errno set when there is none.
std::FILE *null_sink();

// Makes a standard stream carry bytes unchanged: on Windows, binary mode
// (no CR LF for LF, no end at 0x1A); elsewhere it changes nothing.
void binary_mode(std::FILE *f);

// Closes a stream on a path that has already failed, keeping errno as
// the failure set it, for the report.
void close_quietly(std::FILE *f);

// An input stream closed when it goes out of scope, so that no path of a
// run leaves it open; close() closes it at once and says whether the
// close failed. (An output is a NewFile, whose close is always checked.)
class Input {
  public:
    explicit Input(std::FILE *f) : f_(f) {}
    Input(const Input &) = delete;
    Input &operator=(const Input &) = delete;
    ~Input()
    {
        if (f_)
            close_quietly(f_);
    }
    std::FILE *get() const { return f_; }
    explicit operator bool() const { return f_ != nullptr; }
    bool close()
    {
        std::FILE *f = f_;
        f_ = nullptr;
        return !f || std::fclose(f) == 0;
    }

  private:
    std::FILE *f_;
};

// Turns a built-in DOS path ("dir\\file.ext") into a path of this host.
// Each component is matched to an existing entry without regard to
// ASCII case, as DOS does; a component that is not found is kept as
// written, so that the open then fails in the ordinary way.
std::string host_path(const char *dospath);

// Opens an existing regular file (a symbolic link is followed, as
// refused_for_link says) for reading and writing in binary mode. Never
// creates or truncates. Fails, as DOS does for the read-only attribute,
// when the file has no write permission, even for the superuser, and for
// anything but a regular file (a device, a FIFO, a directory), without
// waiting on a FIFO.
std::FILE *open_update(const std::string &path);

// Why open_update(path) failed, from the errno it left (e) and what the
// host says of the file; asked at once, before anything else can fail.
enum class Refusal {
    missing,
    read_only,
    no_permission,
    in_use,
    not_regular,
    read_only_disk,
    too_many_files,
    foreign_link,
    other
};
Refusal update_refusal(const std::string &path, int e);

// Whether the last open of path by open_update, open_read_regular or
// lock_file was refused for a symbolic link on its way: another user's, which leads to
// a file that is not that user's, or one in a world-writable sticky
// folder; such links are never followed by those two, so that a user
// cannot send the superuser's reads and writes into other files.
bool refused_for_link(const std::string &path);

// Opens an existing regular file for reading in binary mode; fails for
// anything else, without waiting on a FIFO.
std::FILE *open_read_regular(const std::string &path);

// The folder that the running program lies in, from argv0 (on Windows,
// from the system), or empty when it cannot be told.
std::string program_dir(const char *argv0);

// Whether anything stands at path: a file of any kind, a folder, or a
// symbolic link, one that leads nowhere included. Only a name with
// nothing there is a missing file.
bool entry_exists(const std::string &path);

// The bytes this user may still write on the disk that holds path's
// folder, or -1 when the system does not say.
std::int64_t disk_room(const std::string &path);

// Opens an existing file for reading in binary mode.
std::FILE *open_read(const std::string &path);

// Positions f at byte pos from the start; 64-bit on every host.
int seek_to(std::FILE *f, std::int64_t pos);

// Reads up to n bytes of f's file at byte pos by that position, not
// through f's buffer: a target open for update is written through a
// stream that only writes, which the caller has flushed. f's position
// is left unspecified. Returns the bytes read, fewer only at the end of
// the file, or -1 with errno set.
std::int64_t read_at(std::FILE *f, std::int64_t pos, unsigned char *buf, std::size_t n);

// Flushes f's buffer and the file's bytes to the disk; 0, or -1 with
// errno set. The test seam sees it as the call "sync".
int flush_to_disk(std::FILE *f);

// Flushes and closes f; returns 0 only when every buffered byte was
// written and the close succeeded.
int close_checked(std::FILE *f);

// A small file read whole from f's position into text (a check file, a
// key, a signature): too_long once it holds more than most bytes, and
// no more is read, so a device or a huge file costs nothing.
enum class Small { ok, too_long, read_error };
Small read_small(std::FILE *f, std::size_t most, std::string &text);

// Identity of an open file, for telling whether two names are one file.
struct FileId {
    std::uint64_t dev = 0, ino = 0;
    bool valid = false;
    bool regular = false;
    std::uint64_t links = 1; // names the file has (hard links)
};
FileId file_id(std::FILE *f);
FileId file_id(const std::string &path); // invalid when it does not exist
inline bool same_file(const FileId &a, const FileId &b)
{
    return a.valid && b.valid && a.dev == b.dev && a.ino == b.ino;
}

// Removes a file by name; returns 0 on success.
int remove_file(const std::string &path);

} // namespace plat
