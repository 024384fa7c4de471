// Outputs that take their place only when whole, and the removal of
// their temporary files when a signal stops the program: the calling
// sequence and the invariants stand beside NewFile in output.h.
#include "console.h"
#include "files.h"
#include "host.h"
#include "output.h"

#include <cerrno>
#include <csignal>
#include <cstring>

namespace plat {
namespace {

// The temporary files being written, for the signal handler: fixed
// storage, so that the handler reads nothing that is being allocated.
// Each is a name in the folder descriptor pending_dir (-1: a path).
constexpr int slots = static_cast<int>(NewFile::most);
constexpr std::size_t path_max = 4096;
char pending[slots][path_max];
int pending_dir[slots];
volatile std::sig_atomic_t in_use[slots];
int live = 0; // slots in use: while any, the signals no handler catches are held

extern "C" void remove_pending(int sig)
{
    for (int i = slots; i-- > 0;)
        if (in_use[i])
            host::unlink_now(pending_dir[i], pending[i]);
    host::pass_on(sig);
}

// The handler in place before the first temporary file can exist.
void catch_once()
{
    static bool caught = false;
    if (!caught) {
        host::catch_signals(remove_pending);
        caught = true;
    }
}

int hold(const std::string &tmp, int dirfd)
{
    if (tmp.size() >= path_max)
        return -1;
    for (int i = 0; i < slots; ++i) {
        if (!in_use[i]) {
            std::memcpy(pending[i], tmp.c_str(), tmp.size() + 1);
            pending_dir[i] = dirfd;
            in_use[i] = 1;
            if (live++ == 0)
                host::hold_reserved(true);
            return i;
        }
    }
    return -1;
}

void release(int &slot)
{
    if (slot >= 0) {
        in_use[slot] = 0;
        if (--live == 0)
            host::hold_reserved(false);
    }
    slot = -1;
}

// Signals held for a scope: a commit is never cut between two renames
// (invariant 6), whatever signal kill(1) sends; what arrived meanwhile
// is handled when it ends. A fault of the program's own during the
// commit ends it without the handler, so that no old output that a
// temporary name holds at that moment is removed.
struct HeldSignals {
    HeldSignals() { host::hold_signals(true); }
    ~HeldSignals() { host::hold_signals(false); }
    HeldSignals(const HeldSignals &) = delete;
    HeldSignals &operator=(const HeldSignals &) = delete;
};

} // namespace

void host::split_path(const std::string &path, const char *separators, std::string &dir, std::string &base)
{
    std::string::size_type at = path.find_last_of(separators);
    dir = at == std::string::npos ? "." : path.substr(0, at == 0 ? 1 : at);
    base = at == std::string::npos ? path : path.substr(at + 1);
}

std::string host::cannot_create_in(const std::string &dir, int e)
{
    const char *next = e == ENOENT                 ? "; make the folder first, or name one that is there"
                       : e == EACCES || e == EPERM ? "; name a folder you may write in"
                       : e == EROFS                ? "; name a folder on a disk that can be written"
                                                   : "";
    return "cannot create a file in " + shown(dir) + ": " + std::strerror(e) + next +
           "; the output is replaced only when whole";
}

bool host::names_folder(const std::string &name, const char *separators)
{
    std::string dir, last;
    split_path(name, separators, dir, last);
    return last.empty() || last == "." || last == "..";
}

std::string output_target(const std::string &name)
{
    host::Place place;
    std::string target = host::place_of(name, place) == 0 ? place.target : name;
    host::release(place);
    return target;
}

std::FILE *NewFile::open()
{
    if (int e = host::place_of(name_, place_)) {
        why_ = !place_.why.empty() ? place_.why
               : e == EACCES       ? "it is read-only, or this user may not write it"
                                   : std::strerror(e);
        host::release(place_);
        errno = e;
        return nullptr;
    }
    place_.secret = secret_;
    if (place_.direct) {
        if (!(f_ = host::open_direct(name_, place_)))
            why_ = std::strerror(errno);
        return f_;
    }
    // Made and taken into the handler's care with signals held: no
    // signal finds it made but not yet known (invariant 7).
    catch_once();
    HeldSignals held;
    f_ = host::create_temp(place_, tmp_);
    if (!f_) {
        int e = errno;
        why_ = host::cannot_create_in(place_.dir, e);
        errno = e;
    } else if ((slot_ = hold(tmp_, place_.dirfd)) < 0) {
        discard(); // more outputs than the handler can clean up
        errno = EMFILE;
        why_ = "more outputs at once than can be cleaned up after a signal";
    }
    return f_;
}

int NewFile::close()
{
    std::FILE *f = f_;
    f_ = nullptr;
    if (!f) {
        discard();
        return -1;
    }
    // Owner, rights and attributes on the descriptor, then the bytes and
    // those on the disk, before the file can take the old one's name
    // (invariants 1, 2 and 4).
    bool ok = std::fflush(f) == 0 && !std::ferror(f);
    if (write_behind_end(f) != 0) // B1: always, before the descriptor's flush and close
        ok = false;
    ok = ok && (tmp_.empty() || (host::finish_temp(f, place_) == 0 && host::sync_file(f) == 0));
    int e = errno;
    if (std::fclose(f) != 0 && ok) {
        ok = false;
        e = errno;
    }
    if (ok)
        return 0;
    discard();
    errno = e;
    return -1;
}

int NewFile::commit()
{
    HeldSignals held;
    if (f_ && close() != 0)
        return -1;
    if (!tmp_.empty() && host::replace_file(tmp_, place_) != 0) {
        discard();
        return -1;
    }
    tmp_.clear();
    release(slot_);
    return 0;
}

int NewFile::commit_all(NewFile *const *files, std::size_t n)
{
    if (n > most) {
        for (std::size_t i = 0; i < n; ++i)
            files[i]->discard();
        errno = EINVAL;
        return -1;
    }
    HeldSignals held;
    // Where each old output went (empty: there was none), until every
    // new one is in place; put back should a later one fail.
    std::string backup[slots];
    bool swapped[slots] = {};
    std::size_t done = 0;
    int e = 0;
    for (; done < n; ++done) {
        NewFile &f = *files[done];
        if (f.f_ && f.close() != 0) {
            e = errno;
            break;
        }
        if (f.tmp_.empty())
            continue; // written in place, or nothing to put
        if (host::swap_in(f.tmp_, f.place_, backup[done]) != 0) {
            e = errno;
            f.discard();
            break;
        }
        swapped[done] = true;
        f.tmp_.clear();
        release(f.slot_); // its name now holds the old output, never the handler's to remove
    }
    if (done < n) {
        for (std::size_t i = done + 1; i < n; ++i)
            files[i]->discard();
        for (std::size_t i = done; i-- > 0;)
            if (swapped[i])
                host::put_back(backup[i], files[i]->place_);
        for (std::size_t i = 0; i < done; ++i)
            files[i]->discard();
        errno = e;
        return -1;
    }
    for (std::size_t i = 0; i < n; ++i) {
        if (swapped[i] && !backup[i].empty())
            host::remove_temp(backup[i], files[i]->place_);
        release(files[i]->slot_);
    }
    return 0;
}

void NewFile::discard()
{
    int e = errno;
    if (f_) {
        write_behind_end(f_); // B1: the flush in flight ends before the close
        std::fclose(f_);
    }
    f_ = nullptr;
    if (!tmp_.empty())
        host::remove_temp(tmp_, place_);
    tmp_.clear();
    release(slot_);
    host::release(place_);
    errno = e;
}

namespace {

// The extension of a file name, in lower case; empty when it has none.
std::string extension(const std::string &name)
{
    std::size_t slash = name.find_last_of("/\\"), dot = name.rfind('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash) || dot + 1 == name.size() ||
        dot == (slash == std::string::npos ? 0 : slash + 1))
        return {};
    std::string ext = name.substr(dot + 1);
    for (char &c : ext)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return ext;
}

} // namespace

Existing existing_output(const std::string &name, const std::string &input,
                         const char *(*source)(const unsigned char *b, std::size_t n), const char **why)
{
    const char *said = nullptr;
    if (!why)
        why = &said;
    *why = nullptr;
    if (!file_id(name).regular)
        return Existing::none_or_game;
    if (!input.empty() && !extension(name).empty() && extension(name) == extension(input)) {
        *why = "it has the input's own extension";
        return Existing::source_text;
    }
    std::FILE *f = open_read_regular(name);
    if (!f) // a link that is not followed is NewFile's to refuse, in its words
        return refused_for_link(name) ? Existing::none_or_game : Existing::unreadable;
    unsigned char buf[1 << 16];
    if (std::size_t n = std::fread(buf, 1, sizeof buf, f); n > 0)
        *why = source(buf, n);
    bool failed = std::ferror(f) != 0;
    if (std::fclose(f) != 0 && !*why)
        failed = true;
    return *why ? Existing::source_text : failed ? Existing::unreadable : Existing::none_or_game;
}

} // namespace plat
