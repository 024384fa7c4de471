// The outputs a user names: found once, written beside, and put in
// place only when whole (NewFile), with what each host keeps of it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <utility>

namespace plat {

// Where an output goes, as the host found it when the output was opened:
// the platform's own record, kept by NewFile.
struct OutputPlace {
    std::string target;    // the folder resolved, and the name: for messages and comparison
    std::string dir, base; // the folder as found, and the name in it
    std::string why;       // the host's own words for a refusal, when it has them
    bool direct = false;   // written in place: a device, a FIFO, /dev/fd/N
    long mode = -1;        // of an existing target
    bool secret = false;   // a new file for its owner's eyes alone (0600): a secret key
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
// What each host keeps (the invariants are written in POSIX terms; the
// POSIX half is platform/posix/output.cpp, the Windows half
// platform/windows/windows.cpp):
//
//   inv.  POSIX               Windows                          DOS, browser
//   1     rename(2) of a      ReplaceFileW or MoveFileExW      -
//         flushed file        (WRITE_THROUGH) of a flushed
//                             file (FlushFileBuffers)
//   2     kept: openat,       not kept: the temporary file is  -
//         fstatat, renameat   made (O_EXCL) and renamed by
//         on one folder       name; the C runtime has no
//         descriptor          calls relative to a folder
//   3     kept                not kept: the name goes to the   -
//                             system as it stands (a link
//                             there needs a privilege)
//   4     kept: fchown,       kept by ReplaceFileW (attributes -
//         fchmod, ACL and     and security descriptor); a new
//         xattrs on the fd    output gets the folder's rights
//   5     kept                kept but for the sticky folder   -
//                             (none on Windows) and the
//                             descriptor names (none there):
//                             the read-only attribute, a
//                             folder, "dir\" or "dir\."; NUL,
//                             CON and pipes are written in place
//   6     kept: swaps by      kept for the files: the old file -
//         renameat2 or a      keeps a hard link until the last
//         rename aside,       is in place; no signal is held
//         every signal held   (Ctrl+C's handler runs on a
//                             thread of its own)
//   7     kept                SIGINT and SIGTERM (Ctrl+C,      -
//                             Ctrl+Break) only
//
// DOS: no NewFile. The DOS programs are install and uninstall, which
// write their targets in place under the patch run's own invariants
// (P1 to P5, patchrun.cpp). The browser: the cores' outputs are
// streams in memory; the players' page writes the game's files through
// the browser's writable streams, which hold the new bytes in a copy of
// the browser's own until closed (1: whole or nothing) and have no
// owner or rights to keep (4).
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
    // Before open(): a new file is made readable by its owner alone, as a
    // secret key must be (POSIX; on Windows the folder's rights hold).
    void keep_secret() { secret_ = true; }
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
    bool secret_ = false;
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

} // namespace plat
