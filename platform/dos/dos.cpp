// The platform layer on DOS: files by INT 21h handles, through the DOS
// build's streams; names as DOS takes them. DOS has no hard links, no
// inodes and no second program running at once: a file's identity is
// its full name, and the lock is always free.
#include "dos.h"
#include "cmdline.h"
#include "files.h"
#include "host.h"
#include "lock.h"
#include "streams.h"

#include <cerrno>
#include <cstring>

namespace plat {

namespace host {

int seek64(std::FILE *f, std::int64_t pos)
{
    if (pos > 0x7FFFFFFF) { // past the largest DOS file
        errno = EINVAL;
        return -1;
    }
    return dosrt::seek(f, static_cast<std::uint32_t>(pos));
}

std::int64_t read_at(std::FILE *f, std::int64_t pos, unsigned char *buf, std::size_t n)
{
    if (pos > 0x7FFFFFFF)
        return 0; // nothing is there
    return dosrt::read_at(f, static_cast<std::uint32_t>(pos), buf, static_cast<unsigned>(n));
}

int sync_file(std::FILE *f) { return dos::commit(dosrt::handle_of(f)); }

// DOS writes to its disk cache at once; nothing to start.
std::int64_t write_behind(std::FILE *, std::int64_t from, std::int64_t) { return from; }
int write_behind_end(std::FILE *) { return 0; }

namespace {

// DOS text: each line end CR LF, as the console and every DOS editor
// want it.
int put_text(std::FILE *f, const std::string &text)
{
    std::size_t from = 0;
    for (std::size_t i = 0; i <= text.size(); ++i) {
        if (i < text.size() && text[i] != '\n')
            continue;
        std::size_t n = i - from;
        if (n > 0 && std::fwrite(text.data() + from, 1, n, f) != n)
            return -1;
        if (i < text.size() && std::fwrite("\r\n", 1, 2, f) != 2)
            return -1;
        from = i + 1;
    }
    return std::ferror(f) ? -1 : 0;
}

} // namespace

int write_text(std::FILE *f, const std::string &cp866) { return put_text(f, cp866); }
int write_arg(std::FILE *f, const std::string &arg) { return put_text(f, arg); }

} // namespace host

std::string host_path(const char *dospath) { return dospath; }

namespace {

// Opens name (mode 0: read, 2: read and write) as a regular file: a
// folder or a device (CON, NUL) is refused.
std::FILE *open_regular(const std::string &name, unsigned mode)
{
    // A device has no attributes to ask for: only the open tells it.
    int attr = dos::attributes(name.c_str());
    if (attr >= 0 && attr & 0x10) {
        errno = EISDIR;
        return nullptr;
    }
    // A CD-ROM (an emulator's read-only mount) would take the open and
    // fail the first write: read-only, as other systems say at the open.
    if (mode != 0 && dos::on_cdrom()) {
        errno = EROFS;
        return nullptr;
    }
    int h = -1;
    if (dos::open(name.c_str(), mode, h) != 0)
        return nullptr;
    if (dos::is_device(h)) {
        dos::close(h);
        errno = ENODEV;
        return nullptr;
    }
    std::FILE *f = dosrt::stream_on(h);
    if (!f)
        dos::close(h);
    return f;
}

} // namespace

std::FILE *open_update(const std::string &path) { return open_regular(path, 2); }
std::FILE *open_read_regular(const std::string &path) { return open_regular(path, 0); }
std::FILE *open_read(const std::string &path) { return open_regular(path, 0); }

bool refused_for_link(const std::string &) { return false; } // DOS has no links

Refusal update_refusal(const std::string &path, int e)
{
    if (e == EMFILE)
        return Refusal::too_many_files;
    int attr = dos::attributes(path.c_str());
    if (attr < 0)
        return Refusal::missing;
    if (attr & 0x10 || e == ENODEV || e == EISDIR)
        return Refusal::not_regular;
    if (e == EROFS)
        return Refusal::read_only_disk;
    if (e == EBUSY)
        return Refusal::in_use;
    // The attribute, or (under an emulator) a host file without write
    // permission: the same remedy.
    if (attr & 0x01 || e == EACCES)
        return Refusal::read_only;
    return Refusal::other;
}

bool entry_exists(const std::string &path) { return dos::attributes(path.c_str()) >= 0; }

std::string program_dir(const char *argv0)
{
    if (!argv0)
        return {};
    std::string p = argv0;
    std::size_t at = p.find_last_of("\\/:");
    if (at == std::string::npos)
        return {};
    return p.substr(0, p[at] == ':' ? at + 1 : at);
}

// A file's identity: its full name, as DOS resolves it (INT 21h 60h:
// drive, folders, case), hashed; a stream has none (DOS keeps no name).
FileId file_id(std::FILE *) { return {}; }

FileId file_id(const std::string &path)
{
    int attr = dos::attributes(path.c_str());
    if (attr < 0)
        return {};
    char full[128];
    dos::Regs r;
    r.ax = 0x6000;
    r.si = dos::offset(path.c_str());
    r.di = dos::offset(full);
    if (!dos::call(r))
        return {};
    FileId id;
    id.valid = true;
    id.regular = !(attr & 0x10);
    id.ino = 1469598103934665603u;
    for (const char *p = full; *p && p < full + sizeof full; ++p)
        id.ino = (id.ino ^ static_cast<unsigned char>(*p)) * 1099511628211u;
    return id;
}

FileLock::~FileLock() = default;

Locked lock_file(const std::string &, int, FileLock &) { return Locked::unlocked; }

LockHolder lock_holder(const std::string &) { return {}; }

std::int64_t disk_room(const std::string &) { return -1; } // a copy cut short tells itself by its size

// DOS hands over standard handles open, the command line in the code
// page of the console, and a console that outlives the program.
void guard_standard_streams() {}

void limit_fails_writes() {}
void utf8_args(int &, char **&) {}
void pause_if_alone(std::FILE *, const char *) {}

} // namespace plat
