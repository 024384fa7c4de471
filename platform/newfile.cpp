// Outputs that take their place only when whole, and the removal of
// their temporary files when a signal stops the program.
#include "host.h"
#include "platform.h"

#include <cerrno>
#include <csignal>
#include <cstring>

namespace plat {
namespace {

// The temporary files being written, for the signal handler: fixed
// storage, so that the handler reads nothing that is being allocated.
constexpr int slots = 4;
constexpr std::size_t path_max = 4096;
char pending[slots][path_max];
volatile std::sig_atomic_t in_use[slots];

extern "C" void remove_pending(int sig)
{
    for (int i = 0; i < slots; ++i)
        if (in_use[i])
            host::unlink_now(pending[i]);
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
        return nullptr;
    }
    target_ = place.target;
    direct_ = place.direct;
    if (place.direct)
        return f_ = host::open_direct(name_, place);
    f_ = host::create_temp(place, tmp_);
    if (f_ && (slot_ = hold(tmp_)) < 0) {
        discard(); // more outputs than the handler can clean up
        errno = ENAMETOOLONG;
    }
    return f_;
}

int NewFile::close()
{
    std::FILE *f = f_;
    f_ = nullptr;
    if (f && close_checked(f) == 0)
        return 0;
    discard();
    return -1;
}

int NewFile::commit()
{
    if (f_ && close() != 0)
        return -1;
    if (!tmp_.empty() && host::replace_file(tmp_, target_) != 0) {
        discard();
        return -1;
    }
    tmp_.clear();
    release(slot_);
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
