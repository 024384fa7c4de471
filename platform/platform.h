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

// Writes a code page 866 message to f. Each "%s" in tmpl is replaced by
// the next of args, written as given (file names are already in the
// user's encoding). On a UTF-8 terminal the message text is shown in
// UTF-8; anywhere else its bytes go out unchanged. Returns 0, or -1 when
// the write failed.
int say(std::FILE *f, const char *tmpl, std::initializer_list<const char *> args = {});

// Before a line on standard error: what standard output holds goes out
// first, so that a log of both (install >log.txt 2>&1) has the lines in
// the order they were written. say() and uprintf() call it.
void in_order(std::FILE *f);

// Whether f is a terminal (a console on Windows).
bool is_terminal(std::FILE *f);

// Milliseconds from some moment, for telling how long a run has taken
// (it wraps, which a difference of two readings survives).
std::uint32_t now_ms();

// A line of dots on a terminal while a long run works: once the run has
// taken about two seconds, a dot for each progress_step bytes that it
// went through; cleared before anything else is written (in_order) and
// at its end, so that the run's own lines stand as without it. Nothing
// where f is no terminal, so that a redirected output is the same; and
// none in small memory (the DOS programs), whose one segment has no room
// left for it: there it is no code at all, and the DOS layer has neither
// is_terminal() nor now_ms(). The cores tell the one of the run, if any,
// through progressed().
class Progress {
  public:
    static constexpr std::uint32_t progress_step = std::uint32_t{1} << 17;
    explicit Progress(std::FILE *f) : Progress(f, !small_memory && is_terminal(f), 2000) {}
    Progress(std::FILE *f, bool terminal, std::uint32_t after_ms) : f_(f), after_(after_ms) // the tests' own
    {
        if (!small_memory) // no code of it at all there
            start(terminal);
    }
    ~Progress()
    {
        if (!small_memory)
            finish();
    }
    Progress(const Progress &) = delete;
    Progress &operator=(const Progress &) = delete;
    void add(std::uint32_t n);
    void clear();

  private:
    void start(bool terminal);
    void finish();
    std::FILE *f_;
    std::uint32_t start_ = 0, after_;
    std::uint32_t bytes_ = 0;
    unsigned dots_ = 0;
    bool on_ = false;
};
void progressed_by(std::uint64_t n);
// n more bytes of the run gone through.
inline void progressed(std::uint64_t n)
{
    if (!small_memory)
        progressed_by(n);
}

// printf to f of a text in the user's own encoding (UTF-8 on Windows,
// shown readably on a console). Returns 0, or -1 on a failed write.
int uprintf(std::FILE *f, const char *fmt, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 2, 3)))
#endif
    ;

// A file name as messages show it: each control character (below 0x20,
// and DEL) escaped as C writes it (\n, \t, \033), so that no name can
// move the cursor, clear the screen or forge a line of a report; every
// other byte as it stands.
std::string shown(const std::string &name);

// The UTF-8 bytes of the Unicode character u.
std::string utf8_of(std::uint32_t u);

// Code page 866 text as UTF-8.
std::string cp866_to_utf8(const std::string &text);

// Writes UTF-8 text to f: shown readably on a Windows console, its bytes
// unchanged anywhere else. Returns 0, or -1 on a failed write.
int write_utf8(std::FILE *f, const std::string &utf8);

// Starts the disk's copy of the bytes from from to to of f's file, which
// f has written, without waiting for it, once they are write_behind_step
// or more, and returns to; else returns from. A hint that lets a long
// output go to the disk while the program makes the rest, so that the
// flush at its end waits less: it fails nothing, and where the host has
// no such call it does nothing.
inline constexpr std::int64_t write_behind_step = std::int64_t{8} << 20;
std::int64_t write_behind(std::FILE *f, std::int64_t from, std::int64_t to);

// A temporary file to write and read back in binary mode, removed when
// closed; nullptr with errno set when none can be made.
std::FILE *scratch_file();

// A stream that takes every byte and keeps none (the null device);
// nullptr with errno set when there is none.
std::FILE *null_sink();

// Makes a standard stream carry bytes unchanged: on Windows, binary mode
// (no CR LF for LF, no end at 0x1A); elsewhere it changes nothing.
void binary_mode(std::FILE *f);

// A program's first step: opens the null device on any of the standard
// descriptors 0, 1 and 2 that is closed, so that no file the program
// opens later takes that number and gets its messages.
void guard_standard_streams();

// A program's second step: a write past the file size limit (ulimit -f)
// fails (EFBIG) and is reported as a failed write, where the system would
// otherwise end the program without a word (SIGXFSZ). Elsewhere nothing.
void limit_fails_writes();

// Whether standard descriptor fd (0, 1 or 2) was closed when the program
// started: a text asked for on "-" must not come from, or go to, the null
// device that guard_standard_streams() put there.
bool was_closed(int fd);
void note_closed(int fd); // for the hosts' guard_standard_streams()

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

// The line --version prints, the same for every program, without its
// line end: "PROG (veqkit) VERSION".
std::string version_line(const char *program);

// A program's report, as "PROG: NAME: REASON" lines on err in the user's
// encoding. err may be null for a program that writes only to out.
struct Reporter {
    const char *prog;
    std::FILE *out, *err;
    const char *usage_text = ""; // printed on err after a usage error
    int usage_status = 1;
    // What finish() says on err when out lost a byte: a code page 866
    // template with the program's name for %s, or null for English.
    const char *lost_output = nullptr;

    int fail(int status, const std::string &name, const std::string &reason) const;
    // The reason is what, and the system's word for errno.
    int io(int status, const std::string &name, const char *what) const;
    int usage(const std::string &why) const;
    // The answer to what asked() found, word being the first argument:
    // the usage and help_text, or the version, on out with status 0, or
    // a usage error.
    int answer(Asked asked, const char *word, const char *help_text) const;
    // Flushes and checks out and err: a program's last step. Returns
    // status, or console_error in place of 0 when either lost a byte;
    // says so on err unless the run had failed already.
    int finish(int status, int console_error) const;
};

// The system's word for a failed call's errno e, in English, with what
// to do where the word alone does not say it (a file size limit).
std::string cause(int e);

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

// Decimal text of n, for messages.
std::string dec(std::uint64_t n);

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

// A lock on a file for a whole run, which another run asks for too: an
// exclusive flock (on Windows, a byte-range lock far past the file's
// end, which no write meets), on a descriptor of its own.
struct FileLock {
    std::intptr_t handle = -1;
    FileLock() = default;
    ~FileLock();
    FileLock(const FileLock &) = delete;
    FileLock &operator=(const FileLock &) = delete;
};
// Takes the lock on path, waiting up to wait_ms for another run to let
// it go: locked; busy when it did not; unlocked when path cannot be
// opened or the system has no such locks (the run then goes on, and
// meets the file's own failure).
enum class Locked { locked, busy, unlocked };
Locked lock_file(const std::string &path, int wait_ms, FileLock &lock);
// Who holds the lock that lock_file found busy on path, where the system
// says (Linux's /proc/locks): the process's number and name, or pid 0.
struct LockHolder {
    long pid = 0;
    std::string name;
};
LockHolder lock_holder(const std::string &path);

// Flushes and closes f; returns 0 only when every buffered byte was
// written and the close succeeded.
int close_checked(std::FILE *f);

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

// Where an output goes, as the host found it when the output was opened:
// the platform's own record, kept by NewFile.
struct OutputPlace {
    std::string target;    // the folder resolved, and the name: for messages and comparison
    std::string dir, base; // the folder as found, and the name in it
    std::string why;       // the host's own words for a refusal, when it has them
    bool direct = false;   // written in place: a device, a FIFO, /dev/fd/N
    long mode = -1;        // of an existing target
    unsigned long uid = 0, gid = 0;
    int fd = -1;                    // an open file named by its descriptor (/dev/stdout, /dev/fd/N)
    int dirfd = -1;                 // POSIX: the output's folder, opened once
    int oldfd = -1;                 // POSIX: the replaced file, read for its attributes
    std::uint64_t dev = 0, ino = 0; // the temporary file, once made
};

// An output file the user named, which takes its place only when whole.
//
// Calling sequence: open(), write to stream(), close(), then commit()
// (or commit_all() for outputs that go in together); discard(), or the
// destructor, at any point before the commit throws away what was
// written. A signal that ends the program removes the temporary files.
//
// Invariants (the tests name them, "NewFile invariant N"):
//  1. Whole or nothing. Until the commit, the output's name holds the old
//     file, untouched; after it, the new one, complete and flushed to the
//     disk. After a power cut the name holds one or the other, never a part.
//  2. One folder, opened once. The temporary file is created with
//     O_EXCL | O_NOFOLLOW in a descriptor of the output's folder, opened
//     when the output is; its owner, rights, ACL and attributes are set
//     on its own descriptor before it is flushed and closed, and it is
//     renamed relative to that same descriptor, after checking that the
//     name still holds the file written. A folder or a temporary name
//     swapped for a link during the run sends nothing elsewhere.
//  3. Links as the user meant them. A symbolic link that the user named
//     is followed, and stays a link; the file it points to is replaced in
//     its own folder, which must still hold what the link leads to. A
//     link in a world-writable sticky folder (/tmp) that belongs neither
//     to that folder's owner nor to this user is not followed, as the
//     kernel's fs.protected_symlinks does.
//  4. Kept as it was. The replaced file's owner and group (where the
//     process may), permission bits, ACL and extended attributes go to
//     the new one; where the owner cannot be kept, no set-user-ID or
//     set-group-ID bit is given to this user's file.
//  5. Refused before a byte is written: an existing output that this user
//     may not write (for the superuser: that has no write bit), one in a
//     sticky folder that belongs to someone else, a directory, a name
//     that ends in "/" or "/." (a folder's). A device, a FIFO or a
//     descriptor name (/dev/stdout, /dev/fd/N, /proc/self/fd/N,
//     /proc/thread-self/fd/N: this process's own, N a whole number) is
//     written in place, never made a regular file.
//  6. All or none. commit_all() puts its outputs in place in their order
//     with every signal held that can be (SIGSEGV and the rest sent by
//     kill(1) too): each new file is swapped with the old one, and should
//     one fail, those already in place are swapped back. The old files
//     are removed only once the last new one is in place; a signal that
//     came meanwhile then ends the program with every output new. A
//     temporary name that holds an old output is never the handler's to
//     remove: a real fault of the program during the commit ends it with
//     the old outputs under their temporary names (.veqkit-*).
//  7. Every ending signal. Any signal whose default action ends the
//     program and that can be caught removes the temporary files first,
//     unless something else (a sanitizer, nohup) already handles it. The
//     two that the C library keeps for itself (32 and 33 on Linux), which
//     cannot be caught, are held while a temporary file exists.
//
// Errors: open() returns nullptr with errno set and why() in words; close(),
// commit() and commit_all() return -1 with errno set, and what was not put
// in place is removed. No call ends the program.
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
    bool in_place() const { return place_.direct; }
    // The file that commit() replaces, its folder resolved: two NewFiles
    // with the same target are one output.
    const std::string &target() const { return place_.target; }
    // Gives the file its owner, rights and attributes, flushes it to the
    // disk and closes it; 0 on success, else -1 with errno set and what
    // was written removed.
    int close();
    // Closes the stream if still open and puts the file in place; 0 on
    // success, else -1 with errno set and the old output untouched.
    int commit();
    // Closes and removes what was written, unless committed.
    void discard();

    // The most outputs commit_all takes, and the most open at once.
    static constexpr std::size_t most = 12;
    // Puts n outputs in place together, in their order: should one fail,
    // those already put in place are put back as they were, and every
    // one is left untouched. 0, or -1 with errno set (EINVAL for more
    // than most).
    static int commit_all(NewFile *const *files, std::size_t n);

  private:
    std::string name_, tmp_, why_;
    OutputPlace place_;
    std::FILE *f_ = nullptr;
    int slot_ = -1;
};

// What an output about to be replaced holds, before a NewFile takes its
// name: nothing yet, or no regular file (a device, a FIFO: nothing to
// lose); something the program must not replace unless told, when the
// output has the input's own extension (a.txt over b.txt: the text
// translated from) or when source() names what in its first 64 KiB makes
// it one (so that the cost stays the same whatever the file's size); or
// unreadable, with errno set, when it cannot be told. why, when given,
// gets the words of what made it a source text.
enum class Existing { none_or_game, source_text, unreadable };
Existing existing_output(const std::string &name, const std::string &input,
                         const char *(*source)(const unsigned char *b, std::size_t n), const char **why = nullptr);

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
