// The players' core for the web page: install's and uninstall's own
// patch run, every check with it, over the in-memory file system that
// the page fills with the game's two executables and the kit's files.
#include "builtin_checks.h"
#include "console.h"
#include "install.h"
#include "memory.h"
#include "patchrun.h"
#include "uninstall.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <zlib.h>

namespace {

std::string messages, causes, signer;

// One run of install's or uninstall's kit in folder, its words kept.
int in_folder(const char *folder, int undo,
              int (*run)(const PatchKit &, std::FILE *, std::FILE *, const Builtin &, const std::string &))
{
    Memory con, why;
    signer.clear();
    const Builtin builtin = {nullptr, builtin_public_key, &signer};
    int status =
        chdir(folder) == 0 ? run(undo ? uninstall_kit : install_kit, con.f, why.f, builtin, {}) : install_no_target;
    chdir("/");
    messages = plat::cp866_to_utf8(con.take());
    causes = plat::cp866_to_utf8(why.take());
    return status;
}

} // namespace

extern "C" {

// Runs install (undo 0) or uninstall (undo 1) in folder, which holds the
// kit's files and veq2exe/tactical.exe and veqexe/worldmap.exe; what it
// prints waits, in UTF-8, in vk_messages() and vk_causes(). Returns its
// status.
int vk_patch(const char *folder, int undo) { return in_folder(folder, undo, patch_run); }

// The check-only run (install --check, uninstall --check) in folder:
// nothing written; its words wait as vk_patch's do. Returns its status.
int vk_check(const char *folder, int undo) { return in_folder(folder, undo, patch_check); }

// zlib's crc32 over n bytes at p, for the sums the page shows: the
// page's own loop took seconds on 100 MiB.
unsigned vk_crc32(unsigned crc, const unsigned char *p, unsigned n) { return static_cast<unsigned>(crc32(crc, p, n)); }

// install's own words for an executable named name that the page could
// not open to write (which 0) or write (which 1), in UTF-8.
const char *vk_words(int which, const char *name)
{
    static std::string said;
    std::string t = plat::cp866_to_utf8(target_words(which == 0 ? TargetWords::open : TargetWords::write));
    if (std::size_t at = t.find("%s"); at != std::string::npos)
        t.replace(at, 2, name);
    said = t;
    return said.c_str();
}

const char *vk_messages() { return messages.c_str(); }
// Whose key signed the kit that the last run took (built with the team's
// key): its ID and trusted comments, in UTF-8; empty otherwise.
const char *vk_signer() { return signer.c_str(); }
const char *vk_causes() { return causes.c_str(); }
}
