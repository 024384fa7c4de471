#include "cmdline.h"
#include "console.h"
#include "files.h"
#include "host.h"
#include "lock.h"
#include "seam.h"

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/sysmacros.h>
#include <termios.h>
#include <unistd.h>

#if defined(__linux__) && !defined(__EMSCRIPTEN__)
#include <atomic>
#include <pthread.h>
#include <system_error>
#include <thread>
#define KIT_FLUSH_BEHIND 1
#endif

namespace plat {
namespace {

int fold(unsigned char c) { return (c >= 'A' && c <= 'Z') ? c + ('a' - 'A') : c; }

// The character set that the user's locale names, by the variables that
// decide it (LC_ALL, else LC_CTYPE, else LANG), read as text: the C
// library may not have that locale (a chroot, a locale not generated,
// musl), and a static program cannot load one anyway. UTF-8 unless one
// of the Russian code pages is named: what every Linux program reads.
#if !defined(__EMSCRIPTEN__)
host::Charset locale_charset()
{
    static int known = -1;
    if (known < 0) {
        const char *value = "";
        for (const char *name : {"LC_ALL", "LC_CTYPE", "LANG"}) {
            const char *v = std::getenv(name);
            if (v && *v) {
                value = v;
                break;
            }
        }
        std::string lower;
        for (const char *p = value; *p; ++p)
            lower += static_cast<char>(fold(static_cast<unsigned char>(*p)));
        auto named = [&](const char *cs) { return lower.find(cs) != std::string::npos; };
        host::Charset c = named("866")                        ? host::Charset::cp866
                          : named("koi8-r") || named("koi8r") ? host::Charset::koi8r
                          : named("1251")                     ? host::Charset::cp1251
                                                              : host::Charset::utf8;
        known = static_cast<int>(c);
    }
    return static_cast<host::Charset>(known);
}
#endif

bool same_name_nocase(const char *a, const char *b)
{
    for (; *a && *b; ++a, ++b)
        if (fold(static_cast<unsigned char>(*a)) != fold(static_cast<unsigned char>(*b)))
            return false;
    return *a == *b;
}

// The entry of dir that names comp: an exact match first, else the
// first in byte order of those equal without regard to ASCII case.
std::string match_entry(const std::string &dir, const std::string &comp)
{
    std::string exact = dir.empty() ? comp : dir + "/" + comp;
    struct stat st;
    if (lstat(exact.c_str(), &st) == 0)
        return comp;
    DIR *d = opendir(dir.empty() ? "." : dir.c_str());
    if (!d)
        return comp;
    std::string best;
    while (const dirent *e = readdir(d)) {
        if (same_name_nocase(e->d_name, comp.c_str()) && (best.empty() || best > e->d_name))
            best = e->d_name;
    }
    closedir(d);
    return best.empty() ? comp : best;
}

FileId id_of(const struct stat &st)
{
    FileId id;
    id.dev = static_cast<std::uint64_t>(st.st_dev);
    id.ino = static_cast<std::uint64_t>(st.st_ino);
    id.valid = true;
    id.regular = S_ISREG(st.st_mode);
    id.links = static_cast<std::uint64_t>(st.st_nlink);
    return id;
}

} // namespace

namespace host {

int write_text(std::FILE *f, const std::string &cp866)
{
#if defined(__EMSCRIPTEN__)
    // The web page takes the code page 866 bytes and shows them itself.
    const std::string &shown = cp866;
#else
    std::string shown = text_in(locale_charset(), cp866);
#endif
    return std::fwrite(shown.data(), 1, shown.size(), f) == shown.size() ? 0 : -1;
}

int write_arg(std::FILE *f, const std::string &arg)
{
    return std::fwrite(arg.data(), 1, arg.size(), f) == arg.size() ? 0 : -1;
}

} // namespace host

int write_utf8(std::FILE *f, const std::string &utf8) { return host::write_arg(f, utf8); }

bool is_terminal(std::FILE *f) { return fileno(f) >= 0 && isatty(fileno(f)) == 1; }

#if !defined(__EMSCRIPTEN__)
bool read_password(std::FILE *in, std::FILE *err, const char *prompt, std::string &password)
{
    password.clear();
    struct termios old;
    const int fd = fileno(in);
    const bool tty = fd >= 0 && isatty(fd) == 1 && tcgetattr(fd, &old) == 0;
    if (tty) {
        std::fputs(prompt, err);
        std::fflush(err);
        struct termios quiet = old;
        quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        quiet.c_lflag |= ECHONL;
        tcsetattr(fd, TCSAFLUSH, &quiet);
    }
    const bool got = read_line(in, password);
    if (tty)
        tcsetattr(fd, TCSAFLUSH, &old);
    return got;
}
#endif

std::uint32_t now_ms()
{
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<std::uint32_t>(static_cast<std::uint64_t>(t.tv_sec) * 1000 +
                                      static_cast<std::uint64_t>(t.tv_nsec) / 1000000);
}

void guard_standard_streams()
{
    for (int fd = 0; fd <= 2; ++fd) {
        if (fcntl(fd, F_GETFD) >= 0 || errno != EBADF)
            continue;
        note_closed(fd);
        // The lowest free number: fd itself, as those below it are open.
        int null = ::open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
        if (null >= 0 && null != fd) {
            dup2(null, fd);
            ::close(null);
        }
    }
}

void limit_fails_writes() { std::signal(SIGXFSZ, SIG_IGN); }

void utf8_args(int &, char **&) {}

void binary_mode(std::FILE *) {}

std::FILE *scratch_file() { return std::tmpfile(); }

#if KIT_FLUSH_BEHIND
namespace {

// Invariant B1: the flush that write_behind started on a descriptor of
// its own thread ends, and its failure is handed on, before that
// descriptor is flushed by the program or closed (write_behind_end): a
// write error that the kernel told that fdatasync alone would otherwise
// be lost to the final fsync, and a closed number may name another file.
// One output at a time writes behind in these programs.
struct Behind {
    std::thread flush;
    int fd = -1;    // the descriptor of the flush in flight, or of the last one
    int failed = 0; // the errno of a flush that failed on fd; 0: none
    std::atomic<bool> running{false};

    void wait()
    {
        if (flush.joinable())
            flush.join();
    }
    ~Behind() { wait(); } // at the program's end, a thread is never left running
} behind;

// Has the disk (and a virtual disk's host, which only a flush makes
// write) take fd's bytes so far on a thread of its own, with every
// signal held there: the main thread's handlers and held scopes stay
// the only ones.
void flush_behind(std::FILE *f, int fd)
{
    if (behind.running.load() || (behind.fd == fd && behind.failed != 0))
        return; // one in flight, or one failed, which the end reports
    behind.wait();
    if (behind.fd != fd)
        behind.failed = 0; // another output's, which its end has taken
    behind.fd = fd;
    if (seam && seam->call && seam->call(f, "flush behind") != 0) {
        behind.failed = errno;
        return;
    }
    behind.running = true;
    sigset_t all, old;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &old);
    try {
        behind.flush = std::thread([fd] {
            if (fdatasync(fd) != 0 && errno != EINVAL)
                behind.failed = errno;
            behind.running = false;
        });
    } catch (const std::system_error &) {
        behind.running = false; // no thread: the flush at the end does it all
    }
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
}

} // namespace
#endif

std::int64_t write_behind(std::FILE *f, std::int64_t from, std::int64_t to)
{
    if (to < from + write_behind_step)
        return from;
#if KIT_FLUSH_BEHIND
    // Only a file with a name, which its program flushes at the end: not
    // a scratch file (unlinked), a device or a pipe.
    struct stat st;
    if (int fd = fileno(seam ? seam->real(f) : f);
        fd >= 0 && fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_nlink > 0) {
        sync_file_range(fd, from, to - from, SYNC_FILE_RANGE_WRITE);
        flush_behind(f, fd);
    }
#else
    (void)f;
#endif
    return to;
}

int write_behind_end(std::FILE *f)
{
#if KIT_FLUSH_BEHIND
    const int fd = fileno(seam ? seam->real(f) : f);
    if (fd < 0 || fd != behind.fd)
        return 0;
    behind.wait();
    behind.fd = -1;
    if (const int e = behind.failed; e != 0) {
        behind.failed = 0;
        errno = e;
        return -1;
    }
#else
    (void)f;
#endif
    return 0;
}

std::FILE *null_sink() { return std::fopen("/dev/null", "wb"); }

void pause_if_alone(std::FILE *, const char *) {} // a terminal outlives its programs

std::string host_path(const char *dospath)
{
    std::string path, comp;
    for (const char *p = dospath;; ++p) {
        if (*p == '\\' || *p == '\0') {
            if (!comp.empty())
                path = (path.empty() ? "" : path + "/") + match_entry(path, comp);
            comp.clear();
            if (*p == '\0')
                break;
        } else {
            comp += *p;
        }
    }
    return path;
}

namespace {

// A descriptor of a regular file, opened without waiting on a FIFO; -1
// with errno set for anything else.
int open_regular(const std::string &path, int flags, bool writable)
{
    int fd = host::open_following(path, flags | O_NONBLOCK);
    if (fd < 0)
        return -1;
    struct stat st;
    int e = 0;
    if (fstat(fd, &st) != 0)
        e = errno;
    else if (!S_ISREG(st.st_mode))
        e = S_ISDIR(st.st_mode) ? EISDIR : ENODEV;
    else if (writable && (st.st_mode & S_IWUSR) == 0)
        e = EACCES; // the superuser may open anything; the read-only mark still holds
    int fl = fcntl(fd, F_GETFL);
    if (e == 0 && (fl < 0 || fcntl(fd, F_SETFL, fl & ~O_NONBLOCK) != 0))
        e = errno;
    if (e != 0) {
        close(fd);
        errno = e;
        return -1;
    }
    return fd;
}

std::FILE *stream_on(int fd, const std::string &path, const char *mode)
{
    if (fd < 0)
        return nullptr;
    std::FILE *f = fdopen(fd, mode);
    if (!f)
        close(fd);
    return hooked(f, path, mode);
}

} // namespace

std::FILE *open_update(const std::string &path)
{
    // The descriptor may read and write, as an update open must; the
    // stream only writes, since a stream that may read is free to refill
    // its buffer after a seek: the target is read by position (read_at).
    // Unbuffered, as install writes whole windows of the file.
    std::FILE *f = stream_on(open_regular(path, O_RDWR, true), path, "wb");
    if (f)
        std::setvbuf(f, nullptr, _IONBF, 0);
    return f;
}

Refusal update_refusal(const std::string &path, int e)
{
    struct stat st;
    if (e == EMFILE || e == ENFILE)
        return Refusal::too_many_files;
    if (e == EACCES && refused_for_link(path))
        return Refusal::foreign_link;
    if (e == EROFS)
        return Refusal::read_only_disk;
    if (e == ENOENT || e == ENOTDIR || stat(path.c_str(), &st) != 0)
        return e == ENOENT || e == ENOTDIR || errno == ENOENT ? Refusal::missing : Refusal::other;
    if (!S_ISREG(st.st_mode))
        return Refusal::not_regular;
    if ((st.st_mode & S_IWUSR) == 0)
        return Refusal::read_only;
    if (e == EACCES || e == EPERM)
        return Refusal::no_permission;
    if (e == ETXTBSY)
        return Refusal::in_use;
    return Refusal::other;
}

std::FILE *open_read_regular(const std::string &path)
{
    return stream_on(open_regular(path, O_RDONLY, false), path, "rb");
}

FileLock::~FileLock()
{
    if (handle >= 0)
        ::close(static_cast<int>(handle));
}

Locked lock_file(const std::string &path, int wait_ms, FileLock &lock)
{
    int fd = host::open_following(path, O_RDONLY | O_NONBLOCK | O_NOCTTY);
    struct stat st;
    if (fd < 0 || fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        if (fd >= 0)
            ::close(fd);
        return Locked::unlocked;
    }
    for (int waited = 0;; waited += 100) {
        if (flock(fd, LOCK_EX | LOCK_NB) == 0) {
            lock.handle = fd;
            return Locked::locked;
        }
        if (errno != EWOULDBLOCK || waited >= wait_ms) {
            int e = errno;
            ::close(fd);
            return e == EWOULDBLOCK ? Locked::busy : Locked::unlocked;
        }
        usleep(100000);
    }
}

LockHolder lock_holder(const std::string &path)
{
    LockHolder h;
#if defined(__linux__) && !defined(__EMSCRIPTEN__)
    int fd = host::open_following(path, O_RDONLY | O_NONBLOCK | O_NOCTTY);
    struct stat st;
    bool known = fd >= 0 && fstat(fd, &st) == 0;
    if (fd >= 0)
        ::close(fd);
    std::FILE *locks = known ? std::fopen("/proc/locks", "re") : nullptr;
    if (!locks)
        return h;
    // "1: FLOCK  ADVISORY  WRITE 1234 08:01:5678 0 EOF", the device's
    // numbers in hexadecimal; a waiter's line has "->" after the number.
    char want[64];
    std::snprintf(want, sizeof want, "%02x:%02x:%llu", major(st.st_dev), minor(st.st_dev),
                  static_cast<unsigned long long>(st.st_ino));
    char line[256], type[16], file[64];
    long pid;
    while (h.pid == 0 && std::fgets(line, sizeof line, locks))
        if (!std::strstr(line, "->") && std::sscanf(line, "%*d: %15s %*s %*s %ld %63s", type, &pid, file) == 3 &&
            std::strcmp(type, "FLOCK") == 0 && std::strcmp(file, want) == 0 && pid > 0 && pid != getpid())
            h.pid = pid;
    std::fclose(locks);
    if (h.pid == 0)
        return h;
    std::FILE *comm = std::fopen(("/proc/" + std::to_string(h.pid) + "/comm").c_str(), "re");
    char name[64] = "";
    if (!comm || !std::fgets(name, sizeof name, comm))
        h.pid = 0; // gone since, or not this user's to see
    if (comm)
        std::fclose(comm);
    h.name = name;
    if (!h.name.empty() && h.name.back() == '\n')
        h.name.pop_back();
#else
    (void)path;
#endif
    return h;
}

std::string program_dir(const char *argv0)
{
    std::string dir, base;
    if (!argv0 || !std::strchr(argv0, '/'))
        return {}; // found by PATH: not the kit's folder
    host::split_path(argv0, "/", dir, base);
    return dir;
}

bool entry_exists(const std::string &path)
{
    struct stat st;
    return lstat(path.c_str(), &st) == 0 || (errno != ENOENT && errno != ENOTDIR);
}

std::int64_t disk_room(const std::string &path)
{
    std::string dir, base;
    host::split_path(path, "/", dir, base);
    struct statvfs fs;
    if (statvfs(dir.c_str(), &fs) != 0)
        return -1;
    unsigned long long room = static_cast<unsigned long long>(fs.f_bavail) * fs.f_frsize;
    return room > INT64_MAX ? INT64_MAX : static_cast<std::int64_t>(room);
}

std::FILE *open_read(const std::string &path) { return hooked(std::fopen(path.c_str(), "rb"), path, "rb"); }

int host::seek64(std::FILE *f, std::int64_t pos)
{
    static_assert(sizeof(off_t) >= 8, "64-bit file positions are required");
    return fseeko(f, static_cast<off_t>(pos), SEEK_SET);
}

std::int64_t host::read_at(std::FILE *f, std::int64_t pos, unsigned char *buf, std::size_t n)
{
    int fd = fileno(f);
    if (fd < 0)
        return -2;
    std::size_t got = 0;
    while (got < n) {
        ssize_t k = pread(fd, buf + got, n - got, static_cast<off_t>(pos) + static_cast<off_t>(got));
        if (k < 0 && errno == EINTR)
            continue;
        if (k < 0)
            return -1;
        if (k == 0)
            break;
        got += static_cast<std::size_t>(k);
    }
    return static_cast<std::int64_t>(got);
}

FileId file_id(std::FILE *f)
{
    struct stat st;
    if (fstat(fileno(seam ? seam->real(f) : f), &st) != 0)
        return {};
    return id_of(st);
}

FileId file_id(const std::string &path)
{
    struct stat st;
    if (stat(path.c_str(), &st) != 0)
        return {};
    return id_of(st);
}

int remove_file(const std::string &path) { return unlink(path.c_str()); }

} // namespace plat
