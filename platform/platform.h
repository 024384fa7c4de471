// The few things DOS gave the programs and a modern system does not:
// a console that shows code page 866, DOS file names, and byte streams
// with 64-bit positions. Built into each program; no runtime sharing.
#pragma once

#include <cstdint>
#include <cstdio>
#include <initializer_list>
#include <string>
#include <utility>

namespace plat {

// Byte access without stream locking: the programs are single-threaded.
#if defined(_WIN32)
inline int getb(std::FILE *f) { return _getc_nolock(f); }
inline int putb(int c, std::FILE *f) { return _putc_nolock(c, f); }
#else
inline int getb(std::FILE *f) { return getc_unlocked(f); }
inline int putb(int c, std::FILE *f) { return putc_unlocked(c, f); }
#endif

// Writes a code page 866 message to f. Each "%s" in tmpl is replaced by
// the next of args, written as given (file names are already in the
// user's encoding). On a UTF-8 terminal the message text is shown in
// UTF-8; anywhere else its bytes go out unchanged. Returns 0, or -1 when
// the write failed.
int say(std::FILE *f, const char *tmpl, std::initializer_list<const char *> args = {});

// printf to f of a text in the user's own encoding (UTF-8 on Windows,
// shown readably on a console). Returns 0, or -1 on a failed write.
int uprintf(std::FILE *f, const char *fmt, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 2, 3)))
#endif
    ;

// The UTF-8 bytes of the Unicode character u.
std::string utf8_of(std::uint32_t u);

// Writes UTF-8 text to f: shown readably on a Windows console, its bytes
// unchanged anywhere else. Returns 0, or -1 on a failed write.
int write_utf8(std::FILE *f, const std::string &utf8);

// A temporary file to write and read back in binary mode, removed when
// closed; nullptr with errno set when none can be made.
std::FILE *scratch_file();

// Makes a standard stream carry bytes unchanged: on Windows, binary mode
// (no CR LF for LF, no end at 0x1A); elsewhere it changes nothing.
void binary_mode(std::FILE *f);

// On Windows, replaces argv with the wide command line in UTF-8, so that
// names in any script reach the program; elsewhere it changes nothing.
void utf8_args(int &argc, char **&argv);

// Whether a program should wait for a key before it ends: only when the
// console was made for this process alone (a double-click in Explorer,
// whose window closes with the program) and standard input and output
// are both that console. Under Wine the console is the Unix terminal the
// program was started from, which outlives it: never.
bool wants_pause(unsigned console_processes, bool stdin_console, bool stdout_console, bool wine);

// After a program's last message: where wants_pause holds, prints prompt
// (code page 866) on con and waits for one key. Elsewhere, and on every
// host but Windows, does nothing.
void pause_if_alone(std::FILE *con, const char *prompt);

// What the user asked for with a program's first argument: --help, -h
// or /? (help) and --version (version) alone; misused when one of them
// comes with other arguments, which is a wrong command line.
enum class Asked { nothing, help, version, misused };
Asked asked(int argc, char **argv);

// A program's report, as "PROG: NAME: REASON" lines on err in the user's
// encoding. err may be null for a program that writes only to out.
struct Reporter {
    const char *prog;
    std::FILE *out, *err;
    const char *usage_text = ""; // printed on err after a usage error
    int usage_status = 1;

    int fail(int status, const std::string &name, const std::string &reason) const;
    // The reason is what, and the system's word for errno.
    int io(int status, const std::string &name, const char *what) const;
    int usage(const std::string &why) const;
    // The answer to what asked() found, word being the first argument:
    // the usage and help_text, or the version, on out with status 0, or
    // a usage error.
    int answer(Asked asked, const char *word, const char *help_text) const;
    // Flushes and checks out and err: a program's last step. Returns
    // status, or console_error in place of 0 when either lost a byte.
    int finish(int status, int console_error) const;
};

// Closes a stream on a path that has already failed, keeping errno as
// the failure set it, for the report.
void close_quietly(std::FILE *f);

// Decimal text of n, for messages.
std::string dec(std::uint64_t n);

// Turns a built-in DOS path ("dir\\file.ext") into a path of this host.
// Each component is matched to an existing entry without regard to
// ASCII case, as DOS does; a component that is not found is kept as
// written, so that the open then fails in the ordinary way.
std::string host_path(const char *dospath);

// Opens an existing regular file (a symbolic link is followed) for
// reading and writing in binary mode. Never creates or truncates. Fails,
// as DOS does for the read-only attribute, when the file has no write
// permission, even for the superuser, and for anything but a regular
// file (a device, a FIFO, a directory), without waiting on a FIFO.
std::FILE *open_update(const std::string &path);

// Why open_update(path) failed, from the errno it left (e) and what the
// host says of the file; asked at once, before anything else can fail.
enum class Refusal { missing, read_only, no_permission, in_use, not_regular, other };
Refusal update_refusal(const std::string &path, int e);

// Opens an existing regular file for reading in binary mode; fails for
// anything else, without waiting on a FIFO.
std::FILE *open_read_regular(const std::string &path);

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

// Flushes and closes f; returns 0 only when every buffered byte was
// written and the close succeeded.
int close_checked(std::FILE *f);

// Identity of an open file, for telling whether two names are one file.
struct FileId {
    std::uint64_t dev = 0, ino = 0;
    bool valid = false;
    bool regular = false;
};
FileId file_id(std::FILE *f);
FileId file_id(const std::string &path); // invalid when it does not exist
inline bool same_file(const FileId &a, const FileId &b)
{
    return a.valid && b.valid && a.dev == b.dev && a.ino == b.ino;
}

// An output file the user named, which takes its place only when whole.
// A regular file, or a name that no file has yet, is written as a
// temporary file in the same folder (the folder of the file a symbolic
// link points to: the link stays) under a name of fixed length, which
// its owner alone may read until it is complete, flushed to the disk
// and renamed over it by commit(); the replaced file's owner and group
// (where the process may), permission bits, ACL and extended attributes
// go to the new one. An existing output that this user may not write
// (or, for the superuser, that has no write bit) is refused, as install
// refuses a read-only executable. An existing output that is not a
// regular file (a device, a FIFO, /dev/stdout) is written in place.
// Until commit(), a failure, the destructor, or any signal that would
// end the program removes the temporary file and leaves the old output
// as it was.
class NewFile {
  public:
    explicit NewFile(std::string name) : name_(std::move(name)) {}
    ~NewFile() { discard(); }
    NewFile(const NewFile &) = delete;
    NewFile &operator=(const NewFile &) = delete;

    // Opens the stream to write; nullptr with errno set when the output
    // cannot be written (a directory, a read-only file, a folder without
    // write access), and why() says so.
    std::FILE *open();
    // Why open() failed, in words for a message.
    const std::string &why() const { return why_; }
    std::FILE *stream() const { return f_; }
    // Whether open() writes the output in place (a device, a FIFO,
    // /dev/stdout) rather than beside it.
    bool in_place() const { return direct_; }
    // The file that commit() replaces, its folder resolved: two NewFiles
    // with the same target are one output.
    const std::string &target() const { return target_; }
    // Flushes and closes the stream, which must then be whole; 0 on
    // success, else -1 with errno set and what was written removed.
    int close();
    // Closes the stream if still open and puts the file in place; 0 on
    // success, else -1 with errno set and the old output untouched.
    int commit();
    // Closes and removes what was written, unless committed.
    void discard();

    // Puts n outputs in place together, in their order: should one fail,
    // those already put in place are put back as they were, and every
    // one is left untouched. 0, or -1 with errno set.
    static int commit_all(NewFile *const *files, std::size_t n);

  private:
    int finish(); // gives the temporary file the old one's owner, rights and attributes
    std::string name_, target_, tmp_, dir_, why_;
    std::FILE *f_ = nullptr;
    int slot_ = -1;
    bool direct_ = false;
    long mode_ = -1;
    unsigned long uid_ = 0, gid_ = 0;
};

// The file that a NewFile on name would replace, its folder resolved.
std::string output_target(const std::string &name);

// Removes a file by name; returns 0 on success.
int remove_file(const std::string &path);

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
