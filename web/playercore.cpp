// The players' core for the web page: install's and uninstall's own
// patch run, every check with it, over the in-memory file system that
// the page fills with the game's two executables and the kit's files.
#include "host.h"
#include "install.h"
#include "uninstall.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

namespace {

std::string messages, causes;

std::string take(std::FILE *f, char *&data, std::size_t &size)
{
    std::fclose(f);
    std::string s(data ? data : "", size);
    std::free(data);
    return s;
}

} // namespace

extern "C" {

// Runs install (undo 0) or uninstall (undo 1) in folder, which holds the
// kit's files and veq2exe/tactical.exe and veqexe/worldmap.exe; what it
// prints waits, in UTF-8, in vk_messages() and vk_causes(). Returns its
// status.
int vk_patch(const char *folder, int undo)
{
    char *out = nullptr, *err = nullptr;
    std::size_t out_n = 0, err_n = 0;
    std::FILE *con = open_memstream(&out, &out_n), *why = open_memstream(&err, &err_n);
    int status = chdir(folder) == 0 ? patch_run(undo ? uninstall_kit : install_kit, con, why) : install_no_target;
    chdir("/");
    messages = plat::cp866_to_utf8(take(con, out, out_n));
    causes = plat::cp866_to_utf8(take(why, err, err_n));
    return status;
}

const char *vk_messages() { return messages.c_str(); }
const char *vk_causes() { return causes.c_str(); }
}
