// mkpatch ORIGINAL MODIFIED PATCH [UNDO]: the patch file and its undo
// patch made by the search, each put in place only when both are whole.
#include "modes.h"

#include <cinttypes>

namespace mk {

int make_mode(const plat::Reporter &o, const std::string &oname, const std::string &mname, const std::string &pname,
              const char *uname)
{
    // The result replaces PATCH and UNDO by renaming: they must not be
    // an input, or each other (after the folder is resolved), or an
    // input would be lost.
    plat::FileId oid = plat::file_id(oname), mid = plat::file_id(mname), pid = plat::file_id(pname);
    for (const auto &[id, name] : {std::pair{pid, pname}, std::pair{uname ? plat::file_id(uname) : plat::FileId{},
                                                                    std::string(uname ? uname : "")}}) {
        if (plat::same_file(id, oid) || plat::same_file(id, mid))
            return o.fail(mk_refused, name, "is an input file; it would be overwritten");
    }
    if (uname &&
        (plat::output_target(pname) == plat::output_target(uname) || plat::same_file(pid, plat::file_id(uname))))
        return o.fail(mk_refused, uname, "is the same file as " + pname);

    std::FILE *orig = plat::open_read(oname);
    if (!orig)
        return o.io(mk_io_error, oname, "cannot open");
    std::FILE *mod = plat::open_read(mname);
    if (!mod) {
        plat::close_quietly(orig);
        return o.io(mk_io_error, mname, "cannot open");
    }
    // Both outputs are opened, and so found replaceable, before a byte
    // is written; neither takes its place unless both are whole, and
    // the destructors remove what was not put in place.
    plat::NewFile p(pname), u(uname ? uname : "");
    int status = mk_ok;
    if (!p.open())
        status = o.io(mk_io_error, pname, "cannot be written");
    else if (uname && !u.open())
        status = o.io(mk_io_error, uname, "cannot be written");
    Made m;
    if (status == mk_ok) {
        m = make(orig, mod, p.stream(), u.stream());
        switch (m.kind) {
        case Made::made:
            break;
        case Made::shorter:
            status = o.fail(mk_refused, mname,
                            "shorter than " + oname + " (ends at byte " + num(m.at) +
                                "); a patch can only overwrite and lengthen");
            break;
        case Made::undo_longer:
            status =
                o.fail(mk_refused, mname,
                       "longer than " + oname + " (from byte " + num(m.at) + "); an undo patch cannot shorten it back");
            break;
        case Made::too_far:
            status = o.fail(mk_refused, mname,
                            "a change at byte " + num(m.at) + " lies beyond the reach of a 32-bit offset");
            break;
        case Made::read_original:
        case Made::read_modified:
        case Made::write_patch:
        case Made::write_undo: {
            bool reading = m.kind == Made::read_original || m.kind == Made::read_modified;
            std::string name = m.kind == Made::read_original   ? oname
                               : m.kind == Made::read_modified ? mname
                               : m.kind == Made::write_patch   ? pname
                                                               : std::string(uname);
            status = o.io(mk_io_error, name, reading ? "read error" : "write error");
            break;
        }
        }
    }
    if (std::fclose(orig) != 0 && status == mk_ok)
        status = o.io(mk_io_error, oname, "read error");
    if (std::fclose(mod) != 0 && status == mk_ok)
        status = o.io(mk_io_error, mname, "read error");
    if (status == mk_ok && p.close() != 0)
        status = o.io(mk_io_error, pname, "write error");
    if (status == mk_ok && uname && u.close() != 0)
        status = o.io(mk_io_error, uname, "write error");
    if (status == mk_ok && uname && u.commit() != 0)
        status = o.io(mk_io_error, uname, "cannot rename the finished file to it");
    if (status == mk_ok && p.commit() != 0)
        status = o.io(mk_io_error, pname, "cannot rename the finished file to it");
    if (status != mk_ok)
        return status;
    if (m.blocks == 0)
        plat::uprintf(o.out, "%s: the files are identical; the patch file is empty\n", pname.c_str());
    else
        plat::uprintf(o.out, "%s: %" PRIu64 " blocks, %" PRIu64 " data bytes, patch size %" PRIu64 " bytes%s%s\n",
                      pname.c_str(), m.blocks, m.data, m.size, uname ? "; undo patch " : "", uname ? uname : "");
    return mk_ok;
}

} // namespace mk
