// Outputs on POSIX: found once, then handled by descriptor. The folder
// is opened when the output is, and every later step (the temporary
// file, its owner and rights, the rename) goes through that descriptor
// or the file's own (NewFile invariants 2 to 7, output.h).
#include "files.h"
#include "host.h"
#include "seam.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <vector>

namespace plat {
namespace {

bool all_digits(const char *p)
{
    if (!*p)
        return false;
    for (; *p; ++p)
        if (*p < '0' || *p > '9')
            return false;
    return true;
}

// The descriptor that a name such as /dev/fd/3 stands for: one of this
// process's own descriptor folders (/dev/fd, /proc/self/fd,
// /proc/thread-self/fd, or either by its number, as the walk finds them
// behind their links), then a whole decimal number, nothing else; else -1.
// The programs are single-threaded: the thread's number is the process's.
int descriptor_named(const std::string &path)
{
    const std::string own = "/proc/" + std::to_string(getpid());
    const std::string folders[] = {"/dev/fd/", "/proc/self/fd/", "/proc/thread-self/fd/", own + "/fd/",
                                   own + "/task/" + own.substr(6) + "/fd/"};
    for (const std::string &folder : folders) {
        std::size_t n = folder.size();
        if (path.compare(0, n, folder) == 0 && path.size() - n < 10 && all_digits(path.c_str() + n))
            return std::atoi(path.c_str() + n);
    }
    return -1;
}

// Whether the link at path may be followed (NewFile invariant 3): it
// belongs to this user, to the superuser, or to the owner of what it
// points to; and, as the kernel's fs.protected_symlinks has it, not to
// a user other than a world-writable sticky folder's owner, there.
bool may_follow(const std::string &path, const struct stat &link)
{
    std::string dir, base;
    host::split_path(path, "/", dir, base);
    struct stat d, to;
    if (stat(dir.c_str(), &d) == 0 && (d.st_mode & S_ISVTX) && (d.st_mode & S_IWOTH) && link.st_uid != d.st_uid &&
        link.st_uid != geteuid())
        return false;
    if (link.st_uid == geteuid() || link.st_uid == 0)
        return true;
    return stat(path.c_str(), &to) == 0 && to.st_uid == link.st_uid;
}

// The components of path, last first, for a walk that takes them off
// the end.
void push_components(const std::string &path, std::vector<std::string> &todo)
{
    std::vector<std::string> comps;
    for (std::size_t at = 0; at <= path.size();) {
        std::size_t end = path.find('/', at);
        if (end == std::string::npos)
            end = path.size();
        if (end > at && path.compare(at, end - at, ".") != 0)
            comps.push_back(path.substr(at, end - at));
        at = end + 1;
    }
    todo.insert(todo.end(), comps.rbegin(), comps.rend());
}

std::string joined(const std::string &done, const std::vector<std::string> &todo)
{
    std::string path = done;
    for (auto it = todo.rbegin(); it != todo.rend(); ++it)
        path += "/" + *it;
    return path.empty() ? "/" : path;
}

// A descriptor of a folder named by a path with no symbolic link in it,
// opened a component at a time without following any: a link put in
// since the path was read fails with ELOOP or ENOTDIR. Search
// permission is enough (O_PATH) where the system has it.
int open_folder(const std::string &dir)
{
#if defined(O_PATH)
    const int through = O_PATH;
#else
    const int through = O_RDONLY;
#endif
    int fd = ::open(dir[0] == '/' ? "/" : ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    std::vector<std::string> todo;
    push_components(dir, todo);
    while (fd >= 0 && !todo.empty()) {
        const std::string comp = todo.back();
        todo.pop_back();
        int next = openat(fd, comp.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (next < 0 && errno == EACCES)
            next = openat(fd, comp.c_str(), through | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        int e = errno;
        ::close(fd);
        errno = e;
        fd = next;
    }
    return fd;
}

bool same_inode(const struct stat &a, const struct stat &b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// Why a name that changed between two looks at it is refused.
constexpr const char *name_changed = "changed while it was being looked up; run the program again";

int refuse(host::Place &place, int e, const char *why)
{
    place.why = why;
    return e;
}

// A name of fixed length for a file beside the output, not yet taken.
std::string fresh_name()
{
    static unsigned long long state = 0;
    if (state == 0) {
        struct timespec t = {};
        clock_gettime(CLOCK_REALTIME, &t);
        state = static_cast<unsigned long long>(t.tv_nsec) ^ (static_cast<unsigned long long>(t.tv_sec) << 20) ^
                (static_cast<unsigned long long>(getpid()) << 40);
    }
    state = state * 6364136223846793005ULL + 1442695040888963407ULL;
    static const char digits[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    std::string name = ".veqkit-";
    unsigned long long bits = state >> 16;
    for (int i = 0; i < 6; ++i, bits /= 62)
        name += digits[bits % 62];
    return name;
}

// The folder flushed, so that a rename in it lasts.
void sync_dir(int dirfd)
{
    if (dirfd >= 0)
        fsync(dirfd);
}

// Whether name in dirfd still holds the temporary file written.
bool still_ours(const std::string &tmp, const host::Place &place)
{
    struct stat st;
    return fstatat(place.dirfd, tmp.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode) &&
           static_cast<std::uint64_t>(st.st_dev) == place.dev && static_cast<std::uint64_t>(st.st_ino) == place.ino;
}

} // namespace

namespace host {
namespace {

// How the walk ended: at a name in a folder, or at one of this
// process's descriptors.
enum class Walked { name, descriptor };

// Follows the link at next, whose lstat is st, by putting what it says
// on todo (done becomes the root for an absolute one). Keeps invariant
// 3: another user's link in a world-writable sticky folder, or one whose
// owner is neither this user, the superuser nor the owner of what it
// leads to, is not followed; and a link read as other than it was seen
// (EAGAIN) is a name that changed.
int follow(const std::string &next, const struct stat &st, std::string &done, std::vector<std::string> &todo,
           Place &place)
{
    if (!may_follow(next, st))
        return refuse(place, EACCES,
                      "a symbolic link of another user, which is not followed here;"
                      " name the file it points to");
    std::string link(static_cast<std::size_t>(st.st_size > 0 ? st.st_size : PATH_MAX) + 1, '\0');
    ssize_t n = readlink(next.c_str(), link.data(), link.size());
    if (n <= 0 || static_cast<std::size_t>(n) == link.size()) // no longer that link
        return refuse(place, EAGAIN, name_changed);
    link.resize(static_cast<std::size_t>(n));
    todo.pop_back();
    if (link[0] == '/')
        done = "";
    push_components(link, todo);
    return 0;
}

// The walk from the user's name to the folder and name that the output
// replaces (done and todo.back()), every link on the way followed by
// follow(); or to a descriptor of this process, written through where
// it stands (invariant 5). Reads each link once: what they lead to is
// checked afterwards against what the system finds by the user's name.
// done starts as "" for an absolute name, else ".".
int walk(const std::string &name, std::string &done, std::vector<std::string> &todo, Place &place, Walked &end)
{
    push_components(name, todo);
    struct stat st;
    for (int hops = 0;;) {
        if (int fd = descriptor_named(joined(done, todo)); fd >= 0) {
            place.target = name;
            place.direct = true;
            place.fd = fd;
            end = Walked::descriptor;
            return fcntl(fd, F_GETFD) < 0 ? EBADF : 0;
        }
        if (todo.empty())
            return EISDIR; // the name ends in a folder
        std::string next = (done == "/" ? "" : done) + "/" + todo.back();
        if (lstat(next.c_str(), &st) != 0) {
            int e = errno;
            if (e == ENOENT && todo.size() == 1)
                break; // a new file
            std::string dir, base;
            split_path(name, "/", dir, base);
            place.why = cannot_create_in(dir, e);
            return e;
        }
        if (S_ISLNK(st.st_mode)) {
            if (++hops > 40)
                return ELOOP;
            if (int e = follow(next, st, done, todo, place))
                return e;
            continue;
        }
        if (todo.size() == 1)
            break;
        done = next;
        todo.pop_back();
    }
    end = Walked::name;
    return todo.back() == ".." ? EISDIR : 0;
}

// Whether the folder opened still holds what the user's name leads to
// (invariants 2 and 3): here gets what it holds, exists whether it holds
// anything. A name that now leads elsewhere, or a link put in, is a name
// that changed.
int still_named(const std::string &name, Place &place, struct stat &here, bool &exists)
{
    struct stat named;
    int e_here = fstatat(place.dirfd, place.base.c_str(), &here, AT_SYMLINK_NOFOLLOW) == 0 ? 0 : errno;
    int e_named = stat(name.c_str(), &named) == 0 ? 0 : errno;
    if (e_here != 0 && e_here != ENOENT)
        return e_here;
    exists = e_here == 0;
    bool changed = exists ? e_named != 0 || !same_inode(here, named) || S_ISLNK(here.st_mode) : e_named != ENOENT;
    return changed ? refuse(place, EAGAIN, name_changed) : 0;
}

// Invariant 5 for an existing regular file: what the user could not
// open for writing is not replaced either (no write permission, or, for
// the superuser, no write bit for its owner, as install treats a
// read-only executable), nor another user's file in a sticky folder.
int may_replace(Place &place, const struct stat &here)
{
    if ((here.st_mode & S_IWUSR) == 0 || faccessat(place.dirfd, place.base.c_str(), W_OK, 0) != 0)
        return EACCES;
    struct stat d;
    if (fstat(place.dirfd, &d) == 0 && (d.st_mode & S_ISVTX) && geteuid() != 0 && here.st_uid != geteuid() &&
        d.st_uid != geteuid())
        return refuse(place, EPERM,
                      "belongs to another user, in a folder where only a file's owner may replace it;"
                      " remove it or name another output");
    return 0;
}

// The replaced file itself, for its attributes (invariant 4): read, or,
// when it may only be written, opened to write without changing it; the
// same file as here, else a name that changed.
int open_old(Place &place, const struct stat &here)
{
    for (int mode : {O_RDONLY, O_WRONLY}) {
        place.oldfd = openat(place.dirfd, place.base.c_str(), mode | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
        if (place.oldfd >= 0)
            break;
    }
    struct stat old = here;
    if (place.oldfd >= 0 && (fstat(place.oldfd, &old) != 0 || !same_inode(old, here)))
        return refuse(place, EAGAIN, name_changed);
    place.mode = old.st_mode & 07777;
    place.uid = old.st_uid;
    place.gid = old.st_gid;
    return 0;
}

} // namespace

// The walk, the folder opened once (invariant 2), the check that it
// still holds what the name leads to, then what the output may be.
int place_of(const std::string &name, Place &place)
{
    if (name.empty())
        return ENOENT;
    if (names_folder(name, "/")) // never made a file of its folder's name (invariant 5)
        return refuse(place, EISDIR, "names a folder, not a file; name a file in it");
    std::string done = name[0] == '/' ? "" : ".";
    std::vector<std::string> todo;
    Walked end = Walked::name;
    if (int e = walk(name, done, todo, place, end); e != 0 || end == Walked::descriptor)
        return e;
    place.dir = done.empty() ? "/" : done;
    place.base = todo.back();
    place.dirfd = open_folder(place.dir);
    if (place.dirfd < 0) {
        int e = errno;
        if (e == ELOOP || e == ENOTDIR)
            return refuse(place, EAGAIN, name_changed);
        place.why = cannot_create_in(place.dir, e);
        return e;
    }
    char real[PATH_MAX];
    if (realpath(place.dir.c_str(), real))
        place.dir = real; // for messages and for telling two outputs apart
    place.target = (place.dir == "/" ? "" : place.dir) + "/" + place.base;

    struct stat here;
    bool exists = false;
    if (int e = still_named(name, place, here, exists); e != 0 || !exists)
        return e; // refused, or a new file
    if (S_ISDIR(here.st_mode))
        return EISDIR;
    if (!S_ISREG(here.st_mode)) {
        place.direct = true; // a device or a FIFO: written where it is
        return 0;
    }
    if (int e = may_replace(place, here))
        return e;
    return open_old(place, here);
}

namespace {

// The names that open_following refused for a link, until one opens,
// for the words of the refusal (the decision was made on descriptors).
std::vector<std::string> refused_by_link;

void note_refused(const std::string &path, bool refused)
{
    auto at = std::find(refused_by_link.begin(), refused_by_link.end(), path);
    if (refused && at == refused_by_link.end())
        refused_by_link.push_back(path);
    else if (!refused && at != refused_by_link.end())
        refused_by_link.erase(at);
}

} // namespace

int open_following(const std::string &path, int flags)
{
    note_refused(path, false);
#if defined(__linux__) && defined(O_PATH) && !defined(__EMSCRIPTEN__)
    // Invariant L1 (links as their owners may mean them): a symbolic link
    // on the way is followed only when it belongs to this user, to the
    // superuser, or to the owner of the file opened at the end, and never
    // another user's link in a world-writable sticky folder, which the
    // kernel's fs.protected_symlinks would refuse too. Each folder and
    // each link is opened by descriptor (O_PATH, never following), so the
    // owners judged are those of what was opened, not of a name looked at
    // again; another user can only write their own files through it.
    const uid_t me = geteuid();
    int dir = ::open(!path.empty() && path[0] == '/' ? "/" : ".", O_PATH | O_DIRECTORY | O_CLOEXEC);
    std::vector<std::string> todo;
    push_components(path, todo);
    std::vector<uid_t> owners; // of the links followed that are neither this user's nor the superuser's
    auto fail = [&](int e, int h) {
        if (h >= 0)
            ::close(h);
        if (dir >= 0)
            ::close(dir);
        errno = e;
        return -1;
    };
    auto foreign = [&](int h) {
        note_refused(path, true);
        return fail(EACCES, h);
    };
    if (path.empty() || todo.empty())
        return fail(path.empty() ? ENOENT : EISDIR, -1);
    for (int hops = 0; dir >= 0;) {
        const std::string comp = todo.back();
        todo.pop_back();
        int h = openat(dir, comp.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
        struct stat st;
        if (h < 0 || fstat(h, &st) != 0)
            return fail(errno, h);
        if (S_ISLNK(st.st_mode)) {
            struct stat d;
            if (++hops > 40)
                return fail(ELOOP, h);
            if (fstat(dir, &d) != 0)
                return fail(errno, h);
            const bool sticky_shared = (d.st_mode & S_ISVTX) && (d.st_mode & S_IWOTH);
            if (sticky_shared && st.st_uid != d.st_uid && st.st_uid != me)
                return foreign(h);
            if (st.st_uid != me && st.st_uid != 0)
                owners.push_back(st.st_uid);
            std::string link(PATH_MAX + 1, '\0');
            ssize_t n = readlinkat(h, "", link.data(), link.size());
            if (n <= 0 || static_cast<std::size_t>(n) == link.size())
                return fail(n < 0 ? errno : ENAMETOOLONG, h);
            ::close(h);
            link.resize(static_cast<std::size_t>(n));
            if (link[0] == '/') {
                ::close(dir);
                dir = ::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC);
            }
            push_components(link, todo);
            if (todo.empty()) // a link to "/" or "."
                return fail(EISDIR, -1);
            continue;
        }
        if (!todo.empty()) {
            if (!S_ISDIR(st.st_mode))
                return fail(ENOTDIR, h);
            ::close(dir);
            dir = h;
            continue;
        }
        // The file itself, opened as asked, and the same file as judged.
        int fd = openat(dir, comp.c_str(), flags | O_NOFOLLOW | O_CLOEXEC);
        struct stat got;
        if (fd < 0)
            return fail(errno, h);
        if (fstat(fd, &got) != 0 || !same_inode(got, st)) {
            ::close(fd);
            return fail(EAGAIN, h);
        }
        ::close(h);
        ::close(dir);
        for (uid_t owner : owners)
            if (owner != got.st_uid) {
                ::close(fd);
                note_refused(path, true);
                errno = EACCES;
                return -1;
            }
        return fd;
    }
    return -1;
#else
    return ::open(path.c_str(), flags | O_CLOEXEC);
#endif
}

void release(Place &place)
{
    for (int *fd : {&place.dirfd, &place.oldfd}) {
        if (*fd >= 0)
            ::close(*fd);
        *fd = -1;
    }
}

std::FILE *open_direct(const std::string &name, const Place &place)
{
    int fd;
    if (place.fd >= 0) {
        fd = fcntl(place.fd, F_DUPFD_CLOEXEC, 0);
    } else {
        // A FIFO with no reader fails at once instead of blocking the open.
        fd = openat(place.dirfd, place.base.c_str(), O_WRONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY);
        int flags = fd >= 0 ? fcntl(fd, F_GETFL) : -1;
        if (flags >= 0)
            fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    }
    if (fd < 0)
        return nullptr;
    struct stat st;
    if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && place.fd < 0 && ftruncate(fd, 0) != 0) {
        ::close(fd);
        return nullptr;
    }
    std::FILE *f = fdopen(fd, "wb");
    if (!f)
        ::close(fd);
    return hooked(f, name, "wb");
}

std::FILE *create_temp(Place &place, std::string &tmp)
{
    // Private (0600) until it is finished; never through a link.
    int fd = -1;
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        tmp = fresh_name();
        fd = openat(place.dirfd, tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0 && errno != EEXIST)
            break;
    }
    if (fd < 0) {
        tmp.clear();
        return nullptr;
    }
    std::FILE *f = fdopen(fd, "wb");
    if (!f) {
        int e = errno;
        ::close(fd);
        unlinkat(place.dirfd, tmp.c_str(), 0);
        tmp.clear();
        errno = e;
    }
    return hooked(f, place.dir + "/" + tmp, "wb");
}

int sync_file(std::FILE *f)
{
    int fd = fileno(seam ? seam->real(f) : f);
    return fd >= 0 ? fsync(fd) : 0;
}

namespace {

// The extended attributes of the old file, the ACL among them, onto the
// new one, descriptor to descriptor. Those that this process may not set
// (another's security label) are left.
int copy_attributes(int from, int to)
{
    ssize_t n = flistxattr(from, nullptr, 0);
    if (n <= 0)
        return n < 0 && errno != ENOTSUP ? -1 : 0;
    std::string names(static_cast<std::size_t>(n), '\0');
    n = flistxattr(from, names.data(), names.size());
    if (n < 0)
        return -1;
    names.resize(static_cast<std::size_t>(n));
    for (std::size_t at = 0; at < names.size(); at += std::strlen(names.c_str() + at) + 1) {
        const char *name = names.c_str() + at;
        ssize_t len = fgetxattr(from, name, nullptr, 0);
        if (len < 0)
            continue;
        std::string value(static_cast<std::size_t>(len), '\0');
        len = fgetxattr(from, name, value.data(), value.size());
        if (len < 0)
            continue;
        if (fsetxattr(to, name, value.data(), static_cast<std::size_t>(len), 0) != 0 && errno != EPERM &&
            errno != ENOTSUP)
            return -1;
    }
    return 0;
}

} // namespace

int finish_temp(std::FILE *f, Place &place)
{
    int fd = fileno(seam ? seam->real(f) : f);
    struct stat st;
    if (fd < 0 || fstat(fd, &st) != 0)
        return -1;
    place.dev = static_cast<std::uint64_t>(st.st_dev);
    place.ino = static_cast<std::uint64_t>(st.st_ino);
    mode_t mode;
    if (place.mode >= 0) {
        mode = static_cast<mode_t>(place.mode);
        if (fchown(fd, static_cast<uid_t>(place.uid), static_cast<gid_t>(place.gid)) != 0) {
            // Not this user's to give away: it becomes the user's own,
            // and a set-ID bit would now run as someone else.
            if (fchown(fd, static_cast<uid_t>(-1), static_cast<gid_t>(place.gid)) != 0)
                mode &= ~static_cast<mode_t>(S_ISGID);
            mode &= ~static_cast<mode_t>(S_ISUID);
            if (fstat(fd, &st) == 0 && st.st_gid != place.gid)
                mode &= ~static_cast<mode_t>(S_ISGID);
        }
    } else {
        mode_t mask = umask(0);
        umask(mask);
        mode = place.secret ? 0600 : 0666 & ~mask;
    }
    // The bits first, then the ACL, which sets the group bits to its mask
    // as the old file had them.
    if (fchmod(fd, mode) != 0)
        return -1;
    return place.oldfd >= 0 ? copy_attributes(place.oldfd, fd) : 0;
}

int replace_file(const std::string &tmp, const Place &place)
{
    if (!still_ours(tmp, place)) {
        errno = ESTALE;
        return -1;
    }
    if (renameat(place.dirfd, tmp.c_str(), place.dirfd, place.base.c_str()) != 0)
        return -1;
    sync_dir(place.dirfd);
    return 0;
}

int swap_in(const std::string &tmp, const Place &place, std::string &backup)
{
    backup.clear();
    if (!still_ours(tmp, place)) {
        errno = ESTALE;
        return -1;
    }
    const char *base = place.base.c_str();
    struct stat st;
    if (fstatat(place.dirfd, base, &st, AT_SYMLINK_NOFOLLOW) != 0) {
        if (errno != ENOENT)
            return -1;
        if (renameat(place.dirfd, tmp.c_str(), place.dirfd, base) != 0)
            return -1;
        sync_dir(place.dirfd);
        return 0;
    }
#if defined(__linux__) && defined(RENAME_EXCHANGE)
    // One step: the name holds the old file or the new at every moment,
    // and the old one lives on under the temporary name.
    if (renameat2(place.dirfd, tmp.c_str(), place.dirfd, base, RENAME_EXCHANGE) == 0) {
        backup = tmp;
        sync_dir(place.dirfd);
        return 0;
    }
    if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP)
        return -1;
#endif
    // A file system that cannot swap two names: the old file is renamed
    // aside first (never linked: another user's file may not be).
    for (int attempt = 0; attempt < 100 && backup.empty(); ++attempt) {
        std::string aside = fresh_name();
        if (fstatat(place.dirfd, aside.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0)
            continue;
        if (renameat(place.dirfd, base, place.dirfd, aside.c_str()) != 0)
            return -1;
        backup = aside;
    }
    if (backup.empty()) {
        errno = EEXIST;
        return -1;
    }
    if (renameat(place.dirfd, tmp.c_str(), place.dirfd, base) != 0) {
        int e = errno;
        renameat(place.dirfd, backup.c_str(), place.dirfd, base);
        backup.clear();
        errno = e;
        return -1;
    }
    sync_dir(place.dirfd);
    return 0;
}

int put_back(const std::string &backup, const Place &place)
{
    int r = backup.empty() ? unlinkat(place.dirfd, place.base.c_str(), 0)
                           : renameat(place.dirfd, backup.c_str(), place.dirfd, place.base.c_str());
    sync_dir(place.dirfd);
    return r;
}

int remove_temp(const std::string &tmp, const Place &place) { return unlinkat(place.dirfd, tmp.c_str(), 0); }

void unlink_now(int dirfd, const char *name)
{
    if (dirfd >= 0)
        unlinkat(dirfd, name, 0);
    else
        unlink(name);
}

namespace {

// Whether sig's default action ends the program and it may be caught.
bool ends_program(int sig)
{
    switch (sig) {
    case SIGKILL:
    case SIGSTOP:
    case SIGCHLD:
    case SIGCONT:
    case SIGTSTP:
    case SIGTTIN:
    case SIGTTOU:
    case SIGURG:
    case SIGWINCH:
        return false;
    default:
        return true;
    }
}

// A fault of the program itself: held while a commit runs, like every
// other signal (a real fault then ends the program at once, without the
// handler, and the old outputs stay under their temporary names), but
// never added to what the handler's own mask holds.
bool synchronous(int sig)
{
    return sig == SIGSEGV || sig == SIGBUS || sig == SIGFPE || sig == SIGILL || sig == SIGTRAP || sig == SIGSYS;
}

struct sigaction previous[NSIG];

#if defined(SIGRTMAX)
int last_signal() { return SIGRTMAX; }
#else
int last_signal() { return NSIG - 1; }
#endif

// The signal mask, set by the system call itself where there is one: the
// C library's wrapper neither holds nor keeps held the two signals it
// keeps for its threads (32 and 33 on Linux), which no program may catch
// and which end it by default. The kernel's mask is 64 bits on the hosts
// built for; where the call refuses it, the wrapper's mask serves.
using Mask = std::uint64_t;
constexpr Mask bit(int sig) { return Mask{1} << (sig - 1); }
#if defined(__linux__) && !defined(__EMSCRIPTEN__) && defined(SYS_rt_sigprocmask)
constexpr Mask reserved = bit(32) | bit(33);
bool set_mask(int how, Mask set, Mask *old) { return syscall(SYS_rt_sigprocmask, how, &set, old, sizeof(Mask)) == 0; }
#else
constexpr Mask reserved = 0;
bool set_mask(int, Mask, Mask *) { return false; }
#endif

Mask saved_mask;
sigset_t saved_set;
bool raw_held = false;      // the commit's hold went through set_mask
bool holding = false;       // a commit's hold is in force
bool reserved_held = false; // a temporary file exists: 32 and 33 held

} // namespace

void catch_signals(void (*handler)(int))
{
    for (int sig = 1; sig <= last_signal(); ++sig) {
        if (!ends_program(sig))
            continue;
        struct sigaction &old = previous[sig];
        // Ignored (nohup, a shell's background job, a file size limit
        // made a write error): kept so. Handled already (a sanitizer's
        // report): handled there after the clean-up. The C library's own
        // signals refuse the call.
        if (sig >= NSIG || sigaction(sig, nullptr, &old) != 0 ||
            (!(old.sa_flags & SA_SIGINFO) && old.sa_handler == SIG_IGN))
            continue;
        struct sigaction sa = {};
        sa.sa_handler = handler;
        // The handler runs to its end: no other ending signal cuts its
        // clean-up short.
        sigemptyset(&sa.sa_mask);
        for (int other = 1; other < NSIG; ++other)
            if (ends_program(other) && !synchronous(other))
                sigaddset(&sa.sa_mask, other);
        sigaction(sig, &sa, nullptr);
    }
}

void pass_on(int sig)
{
    if (sig > 0 && sig < NSIG)
        sigaction(sig, &previous[sig], nullptr);
    raise(sig); // held until this handler returns, then delivered there
}

void hold_signals(bool on)
{
    if (on) {
        // Every signal that can be held, the program's faults as sent by
        // kill(1) and the C library's own two among them (invariant 6).
        Mask all = ~(bit(SIGKILL) | bit(SIGSTOP));
        raw_held = set_mask(SIG_BLOCK, all, &saved_mask);
        if (!raw_held) {
            sigset_t every;
            sigfillset(&every);
            sigprocmask(SIG_BLOCK, &every, &saved_set);
        }
        holding = true;
        return;
    }
    holding = false;
    if (raw_held)
        set_mask(SIG_SETMASK, reserved_held ? saved_mask | reserved : saved_mask & ~reserved, nullptr);
    else
        sigprocmask(SIG_SETMASK, &saved_set, nullptr);
}

void hold_reserved(bool on)
{
    if (reserved == 0 || on == reserved_held)
        return;
    reserved_held = on;
    if (!holding) // else the commit's hold ends with them as set here
        set_mask(on ? SIG_BLOCK : SIG_UNBLOCK, reserved, nullptr);
}

} // namespace host

bool refused_for_link(const std::string &path)
{
    const auto &refused = host::refused_by_link;
    return std::find(refused.begin(), refused.end(), path) != refused.end();
}

} // namespace plat
