// Outputs that take their place only when whole, and the removal of
// their temporary files when a signal stops the program.
#include "host.h"
#include "platform.h"

#include <cerrno>
#include <csignal>
#include <cstring>

namespace plat {
namespace {

// The temporary files being written, and the old outputs kept while
// several are put in place together, for the signal handler: fixed
// storage, so that the handler reads nothing that is being allocated.
// A slot in use 1 is removed; in use 2 is an old output whose name now
// holds the new one: it is put back.
constexpr int slots = 12;
constexpr std::size_t path_max = 4096;
char pending[slots][path_max];
char restore_to[slots][path_max];
volatile std::sig_atomic_t in_use[slots];

extern "C" void remove_pending(int sig)
{
    for (int i = slots; i-- > 0;) {
        if (in_use[i] == 2)
            host::rename_now(pending[i], restore_to[i]);
        else if (in_use[i] == 1)
            host::unlink_now(pending[i]);
    }
    std::signal(sig, SIG_DFL);
    std::raise(sig);
}

int hold(const std::string &tmp)
{
    static bool caught = false;
    if (!caught) {
        host::catch_signals(remove_pending);
        caught = true;
    }
    if (tmp.size() >= path_max)
        return -1;
    for (int i = 0; i < slots; ++i) {
        if (!in_use[i]) {
            std::memcpy(pending[i], tmp.c_str(), tmp.size() + 1);
            in_use[i] = 1;
            return i;
        }
    }
    return -1;
}

// From now on a signal puts the file of slot back over target.
bool restore_on_signal(int slot, const std::string &target)
{
    if (slot < 0 || target.size() >= path_max)
        return false;
    std::memcpy(restore_to[slot], target.c_str(), target.size() + 1);
    in_use[slot] = 2;
    return true;
}

void release(int &slot)
{
    if (slot >= 0)
        in_use[slot] = 0;
    slot = -1;
}

} // namespace

void host::split_path(const std::string &path, const char *separators, std::string &dir, std::string &base)
{
    std::string::size_type at = path.find_last_of(separators);
    dir = at == std::string::npos ? "." : path.substr(0, at == 0 ? 1 : at);
    base = at == std::string::npos ? path : path.substr(at + 1);
}

std::string output_target(const std::string &name)
{
    host::Place place;
    return host::place_of(name, place) == 0 ? place.target : name;
}

std::FILE *NewFile::open()
{
    host::Place place;
    if (int e = host::place_of(name_, place)) {
        errno = e;
        why_ = e == EACCES ? "it is read-only, or this user may not write it" : std::strerror(e);
        return nullptr;
    }
    target_ = place.target;
    direct_ = place.direct;
    dir_ = place.dir;
    mode_ = place.mode;
    uid_ = place.uid;
    gid_ = place.gid;
    if (place.direct) {
        if (!(f_ = host::open_direct(name_, place)))
            why_ = std::strerror(errno);
        return f_;
    }
    f_ = host::create_temp(place, tmp_);
    if (!f_) {
        int e = errno;
        why_ = "cannot create a file in " + dir_ + ": " + std::strerror(e) + "; the output is replaced only when whole";
        errno = e;
    } else if ((slot_ = hold(tmp_)) < 0) {
        discard(); // more outputs than the handler can clean up
        errno = ENAMETOOLONG;
        why_ = std::strerror(errno);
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
    // On the disk before it can take the old one's name: after a power
    // cut the name holds the old bytes or the new, never a part.
    bool ok = std::fflush(f) == 0 && !std::ferror(f) && (tmp_.empty() || host::sync_file(f) == 0);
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

int NewFile::finish()
{
    host::Place place;
    place.target = target_;
    place.dir = dir_;
    place.mode = mode_;
    place.uid = uid_;
    place.gid = gid_;
    return host::finish_temp(tmp_, place);
}

int NewFile::commit()
{
    if (f_ && close() != 0)
        return -1;
    if (!tmp_.empty() && (finish() != 0 || host::replace_file(tmp_, target_) != 0)) {
        discard();
        return -1;
    }
    tmp_.clear();
    release(slot_);
    return 0;
}

int NewFile::commit_all(NewFile *const *files, std::size_t n)
{
    // Each old output but the last is kept under a name of its own until
    // every new one is in place, and put back should a later one fail.
    std::string backup[slots];
    int backup_slot[slots];
    std::string made[slots]; // a new output where there was none, removed on failure
    int made_slot[slots];
    std::size_t done = 0;
    int e = 0;
    for (; done < n && done < static_cast<std::size_t>(slots); ++done) {
        NewFile &f = *files[done];
        backup_slot[done] = made_slot[done] = -1;
        if (f.f_ && f.close() != 0) {
            e = errno;
            break;
        }
        if (f.tmp_.empty())
            continue; // written in place, or nothing to put
        bool last = done + 1 == n;
        if (!last && host::keep_old(f.target_, backup[done]) != 0) {
            e = errno;
            f.discard();
            break;
        }
        if (!backup[done].empty())
            backup_slot[done] = hold(backup[done]);
        if (f.finish() != 0 || host::replace_file(f.tmp_, f.target_) != 0) {
            e = errno;
            f.discard();
            break;
        }
        f.tmp_.clear();
        release(f.slot_);
        if (!last && backup[done].empty())
            made_slot[done] = hold(made[done] = f.target_);
        else if (!last)
            restore_on_signal(backup_slot[done], f.target_);
    }
    if (done < n) {
        for (std::size_t i = done + 1; i < n; ++i)
            files[i]->discard();
        for (std::size_t i = done; i-- > 0;) {
            if (!backup[i].empty())
                host::replace_file(backup[i], files[i]->target_);
            else if (!made[i].empty())
                remove_file(made[i]);
            release(backup_slot[i]);
            release(made_slot[i]);
        }
        errno = e;
        return -1;
    }
    for (std::size_t i = 0; i < n; ++i) {
        if (!backup[i].empty())
            remove_file(backup[i]);
        release(backup_slot[i]);
        release(made_slot[i]);
    }
    return 0;
}

void NewFile::discard()
{
    int e = errno;
    if (f_)
        std::fclose(f_);
    f_ = nullptr;
    if (!tmp_.empty())
        remove_file(tmp_);
    tmp_.clear();
    release(slot_);
    errno = e;
}

} // namespace plat
