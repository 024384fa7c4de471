// A patch file judged as install judges it, with mkpatch's words.
#include "modes.h"

namespace mk {

int open_patch(const plat::Reporter &o, const std::string &name, std::FILE *&f, const patch::EachBlock &each)
{
    f = plat::open_read(name);
    if (!f)
        return o.io(mk_io_error, name, "cannot open");
    patch::Study c = patch::study(f, each);
    std::string where = "block " + std::to_string(c.blocks) + " at byte " + num(c.at) + ": ";
    switch (c.damage) {
    case patch::Damage::none:
        break;
    case patch::Damage::read_error:
        return o.io(mk_io_error, name, "read error");
    case patch::Damage::cut_short:
        return o.fail(mk_damaged, name,
                      where + "data cut short: len " + std::to_string(c.block.len) + ", the file ends at byte " +
                          num(c.end));
    case patch::Damage::negative_offset:
        return o.fail(mk_damaged, name, where + "negative offset " + num(c.block.offset));
    }
    if (c.tail > 0)
        plat::uprintf(o.err, "mkpatch: %s: %d byte(s) at byte %s are too few for a block and are ignored\n",
                      name.c_str(), c.tail, num(c.at).c_str());
    return mk_ok;
}

} // namespace mk
