// A patch file judged as install judges it, with mkpatch's words.
#include "cmdline.h"
#include "console.h"
#include "files.h"
#include "modes.h"

namespace mk {

// Turns what the study of a patch file and of its check file finds into a message and an exit
// status. open_patch walks the blocks and leaves the file open for the caller, even when it
// reports damage; f is null only if opening failed. read_check can then take that same open file
// and compare its sum with the recorded one.
int open_patch(const plat::Reporter &o, const std::string &name, std::FILE *&f, const patch::EachBlock &each,
               bool regular)
{
    f = regular ? plat::open_read_regular(name) : plat::open_read(name);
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
    // Leftover bytes too few for a block only bring a warning; the status stays mk_ok.
    if (c.tail > 0)
        plat::uprintf(o.err, "mkpatch: %s: %d byte(s) at byte %s are too few for a block and are ignored\n",
                      plat::shown(name).c_str(), c.tail, num(c.at).c_str());
    return mk_ok;
}

int read_check(const plat::Reporter &o, const std::string &pname, std::FILE *patchf, patch::CheckFile &c, bool &present)
{
    const std::string name = patch::check_name(pname);
    present = false;
    // Existence is asked apart from opening, so that a check file which is there but cannot be
    // opened ends in mk_io_error and does not pass as absent.
    if (!plat::entry_exists(name))
        return mk_ok; // none beside it: nothing to compare; one that cannot be read is refused
    present = true;
    std::FILE *f = plat::open_read_regular(name);
    if (!f)
        return o.io(mk_io_error, name, "cannot open");
    patch::Parsed parsed = patch::parse(f, c);
    // A failed close replaces only a good result, so a file already found damaged is still
    // reported as damaged.
    if (std::fclose(f) != 0 && parsed == patch::Parsed::ok)
        parsed = patch::Parsed::read_error;
    if (parsed == patch::Parsed::read_error)
        return o.io(mk_io_error, name, "read error");
    if (parsed == patch::Parsed::damaged)
        return o.fail(mk_damaged, name, "is not a check file (veqkit-check 1); install refuses the kit");
    patch::Sum s;
    // The rewind is needed after open_patch, which leaves the file at its end. Nothing rewinds it
    // afterwards, so a caller going on to judge must do so.
    if (plat::seek_to(patchf, 0) != 0 || !patch::sum_of(patchf, s))
        return o.io(mk_io_error, pname, "read error");
    if (s != c.patch)
        return o.fail(mk_damaged, pname,
                      "does not match its check file " + name + " (" + std::to_string(s.size) + " bytes, made with " +
                          std::to_string(c.patch.size) + "): cut short, or another patch file; install refuses it");
    return mk_ok;
}

} // namespace mk
