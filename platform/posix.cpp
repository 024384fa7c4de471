#include "host.h"
#include "platform.h"

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace plat {
namespace {

int fold(unsigned char c) { return (c >= 'A' && c <= 'Z') ? c + ('a' - 'A') : c; }

// Whether the user's locale names UTF-8, by the variables that decide
// it (LC_ALL, else LC_CTYPE, else LANG), read as text: the C library
// may not have that locale (a chroot, a locale not generated, musl), and
// a static program cannot load one anyway.
bool utf8_locale()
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
        known = lower.find("utf-8") != std::string::npos || lower.find("utf8") != std::string::npos;
    }
    return known == 1;
}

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
    return id;
}

} // namespace

namespace host {

int write_text(std::FILE *f, const std::string &cp866)
{
    std::string shown = isatty(fileno(f)) && utf8_locale() ? cp866_to_utf8(cp866) : cp866;
    return std::fwrite(shown.data(), 1, shown.size(), f) == shown.size() ? 0 : -1;
}

int write_arg(std::FILE *f, const std::string &arg)
{
    return std::fwrite(arg.data(), 1, arg.size(), f) == arg.size() ? 0 : -1;
}

} // namespace host

int write_utf8(std::FILE *f, const std::string &utf8) { return host::write_arg(f, utf8); }

void utf8_args(int &, char **&) {}

void binary_mode(std::FILE *) {}

std::FILE *scratch_file() { return std::tmpfile(); }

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
    int fd = ::open(path.c_str(), flags | O_NONBLOCK | O_CLOEXEC);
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
    if (e == ENOENT || e == ENOTDIR || stat(path.c_str(), &st) != 0)
        return e == ENOENT || e == ENOTDIR || errno == ENOENT ? Refusal::missing : Refusal::other;
    if (!S_ISREG(st.st_mode))
        return Refusal::not_regular;
    if (e == EROFS || (st.st_mode & S_IWUSR) == 0)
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

namespace host {

int place_of(const std::string &name, Place &place)
{
    // Follow symbolic links by hand: the file to replace is the one a
    // link points to, and the link must stay. A link into /proc (such
    // as /dev/stdout) names an open file, not a place: written in place.
    std::string path = name;
    struct stat st;
    for (int hops = 0;; ++hops) {
        for (const char *fds : {"/proc/self/fd/", "/dev/fd/", "/proc/"}) {
            if (path.compare(0, std::strlen(fds), fds) == 0) {
                place.target = name;
                place.direct = true;
                // Written through the program's own descriptor, so that
                // what is written goes where it stands, not over it.
                if (fds[std::strlen(fds) - 2] == 'd')
                    place.fd = std::atoi(path.c_str() + std::strlen(fds));
                return 0;
            }
        }
        if (lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode))
            break;
        if (hops == 40)
            return ELOOP;
        std::string link(static_cast<std::size_t>(st.st_size > 0 ? st.st_size : 4096) + 1, '\0');
        ssize_t n = readlink(path.c_str(), link.data(), link.size());
        if (n <= 0)
            return n < 0 ? errno : ENOENT;
        link.resize(static_cast<std::size_t>(n));
        std::string::size_type slash = path.rfind('/');
        path = link[0] == '/' || slash == std::string::npos ? link : path.substr(0, slash + 1) + link;
    }
    std::string dir, base;
    split_path(path, "/", dir, base);
    if (base.empty() || base == "." || base == "..")
        return EISDIR;
    char real[PATH_MAX];
    place.dir = realpath(dir.c_str(), real) ? real : dir;
    place.target = (place.dir == "/" ? "" : place.dir) + "/" + base;
    if (stat(place.target.c_str(), &st) == 0) {
        if (S_ISDIR(st.st_mode))
            return EISDIR;
        place.direct = !S_ISREG(st.st_mode);
        place.mode = st.st_mode & 07777;
        place.uid = st.st_uid;
        place.gid = st.st_gid;
        // What the user could not open for writing is not replaced
        // either: no write permission, or, for the superuser, no write
        // bit for its owner, as install treats a read-only executable.
        if (!place.direct && ((st.st_mode & S_IWUSR) == 0 || access(place.target.c_str(), W_OK) != 0))
            return EACCES;
    }
    return 0;
}

std::FILE *open_direct(const std::string &name, const Place &place)
{
    if (place.fd >= 0) {
        int fd = fcntl(place.fd, F_DUPFD_CLOEXEC, 0);
        std::FILE *f = fd >= 0 ? fdopen(fd, "wb") : nullptr;
        if (!f && fd >= 0)
            close(fd);
        return hooked(f, name, "wb");
    }
    // A FIFO with no reader fails at once instead of blocking the open.
    int fd = ::open(name.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return nullptr;
    int flags = fcntl(fd, F_GETFL);
    if (flags >= 0)
        fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    struct stat st;
    if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && ftruncate(fd, 0) != 0) {
        close(fd);
        return nullptr;
    }
    std::FILE *f = fdopen(fd, "wb");
    if (!f)
        close(fd);
    return hooked(f, name, "wb");
}

std::FILE *create_temp(const Place &place, std::string &tmp)
{
    // mkstemp makes it private (0600) until it is finished.
    tmp = place.dir + "/.veqkit-XXXXXX";
    int fd = mkstemp(tmp.data());
    if (fd < 0) {
        tmp.clear();
        return nullptr;
    }
    std::FILE *f = fdopen(fd, "wb");
    if (!f) {
        int e = errno;
        close(fd);
        unlink(tmp.c_str());
        tmp.clear();
        errno = e;
    }
    return hooked(f, tmp, "wb");
}

int sync_file(std::FILE *f)
{
    int fd = fileno(seam ? seam->real(f) : f);
    return fd >= 0 ? fsync(fd) : 0;
}

namespace {

// The extended attributes of from, the ACL among them, onto to. Those
// that this process may not set (another's security label) are left.
int copy_attributes(const std::string &from, const std::string &to)
{
    ssize_t n = listxattr(from.c_str(), nullptr, 0);
    if (n <= 0)
        return n < 0 && errno != ENOTSUP ? -1 : 0;
    std::string names(static_cast<std::size_t>(n), '\0');
    n = listxattr(from.c_str(), names.data(), names.size());
    if (n < 0)
        return -1;
    names.resize(static_cast<std::size_t>(n));
    for (std::size_t at = 0; at < names.size(); at += std::strlen(names.c_str() + at) + 1) {
        const char *name = names.c_str() + at;
        ssize_t len = getxattr(from.c_str(), name, nullptr, 0);
        if (len < 0)
            continue;
        std::string value(static_cast<std::size_t>(len), '\0');
        len = getxattr(from.c_str(), name, value.data(), value.size());
        if (len < 0)
            continue;
        if (setxattr(to.c_str(), name, value.data(), static_cast<std::size_t>(len), 0) != 0 && errno != EPERM &&
            errno != ENOTSUP)
            return -1;
    }
    return 0;
}

} // namespace

int finish_temp(const std::string &tmp, const Place &place)
{
    mode_t mode;
    if (place.mode >= 0) {
        mode = static_cast<mode_t>(place.mode);
        if (chown(tmp.c_str(), static_cast<uid_t>(place.uid), static_cast<gid_t>(place.gid)) != 0) {
            // Not this user's to give away: it becomes the user's own,
            // and a set-ID bit would now run as someone else.
            if (chown(tmp.c_str(), static_cast<uid_t>(-1), static_cast<gid_t>(place.gid)) != 0)
                mode &= ~static_cast<mode_t>(S_ISGID);
            mode &= ~static_cast<mode_t>(S_ISUID);
            struct stat st;
            if (stat(tmp.c_str(), &st) == 0 && st.st_gid != place.gid)
                mode &= ~static_cast<mode_t>(S_ISGID);
        }
    } else {
        mode_t mask = umask(0);
        umask(mask);
        mode = 0666 & ~mask;
    }
    // The bits first, then the ACL, which sets the group bits to its mask
    // as the old file had them.
    if (chmod(tmp.c_str(), mode) != 0)
        return -1;
    return place.mode >= 0 ? copy_attributes(place.target, tmp) : 0;
}

int replace_file(const std::string &tmp, const std::string &path)
{
    if (std::rename(tmp.c_str(), path.c_str()) != 0)
        return -1;
    // The new name lasts once the folder is on the disk too.
    std::string dir, base;
    split_path(path, "/", dir, base);
    int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        fsync(fd);
        close(fd);
    }
    return 0;
}

int keep_old(const std::string &path, std::string &backup)
{
    backup.clear();
    struct stat st;
    if (lstat(path.c_str(), &st) != 0)
        return errno == ENOENT ? 0 : -1;
    std::string dir, base;
    split_path(path, "/", dir, base);
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string name = dir + "/.veqkit-XXXXXX";
        int fd = mkstemp(name.data());
        if (fd < 0)
            return -1;
        close(fd);
        unlink(name.c_str());
        // A second name of the old file: the rename over path leaves it.
        if (link(path.c_str(), name.c_str()) == 0) {
            backup = name;
            return 0;
        }
        if (errno != EEXIST)
            return -1;
    }
    return -1;
}

void unlink_now(const char *path) { unlink(path); }

void rename_now(const char *from, const char *to) { rename(from, to); }

void catch_signals(void (*handler)(int))
{
    for (int sig :
         {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE, SIGXFSZ, SIGXCPU, SIGALRM, SIGVTALRM, SIGPROF, SIGUSR1, SIGUSR2}) {
        struct sigaction old;
        if (sigaction(sig, nullptr, &old) == 0 && old.sa_handler == SIG_IGN)
            continue; // nohup, or a shell's background job: keep it so
        struct sigaction sa {};
        sa.sa_handler = handler;
        sigemptyset(&sa.sa_mask);
        sigaction(sig, &sa, nullptr);
    }
}

} // namespace host

int remove_file(const std::string &path) { return unlink(path.c_str()); }

} // namespace plat
