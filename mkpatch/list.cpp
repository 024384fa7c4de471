// mkpatch --list: each block of a patch file, and the damage install
// would refuse, in one pass, so that a pipe can be listed.
#include "cmdline.h"
#include "console.h"
#include "modes.h"

#include <cinttypes>

namespace mk {

int list_mode(const plat::Reporter &o, const std::string &name)
{
    std::uint64_t n = 0, data = 0;
    std::FILE *f = nullptr;
    int status = open_patch(o, name, f, [&](const patch::Block &b, std::int64_t at) {
        plat::uprintf(o.out, "block %" PRIu64 " at byte %" PRId64 ": offset 0x%08" PRIX32 " (%" PRId32 "), len %u\n",
                      ++n, at, static_cast<std::uint32_t>(b.offset), b.offset, static_cast<unsigned>(b.len));
        data += b.len;
    });
    patch::CheckFile c;
    bool checked = false;
    if (status == mk_ok)
        status = read_check(o, name, f, c, checked);
    if (f)
        std::fclose(f);
    if (status == mk_ok)
        plat::uprintf(o.out, "%s: %" PRIu64 " blocks, %" PRIu64 " data bytes\n", plat::shown(name).c_str(), n, data);
    if (status == mk_ok && checked)
        plat::uprintf(o.out,
                      "%s: matches its check file %s; for an executable of %" PRIu64 " bytes, %" PRIu64
                      " bytes after the patch\n",
                      plat::shown(name).c_str(), patch::check_name(name).c_str(), c.before.size, c.after.size);
    return status;
}

} // namespace mk
