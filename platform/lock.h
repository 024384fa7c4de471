// A lock on a file for a whole run, so that two runs never write one
// file at once.
#pragma once

#include <cstdint>
#include <string>

namespace plat {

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

} // namespace plat
