// mkpatch ORIGINAL MODIFIED PATCH [UNDO]: the patch file and its undo
// patch made by the search, each put in place only when both are whole.
#include "cmdline.h"
#include "console.h"
#include "files.h"
#include "modes.h"
#include "output.h"

#include <cinttypes>
#include <vector>

namespace mk {
namespace {

bool write_text(std::FILE *f, const std::string &text)
{
    return std::fwrite(text.data(), 1, text.size(), f) == text.size();
}

// Whether a signature lies beside the check file sum, which holds other
// text than text (or cannot be read).
bool signed_otherwise(const std::string &sum, const std::string &text)
{
    if (!plat::entry_exists(sum + ".minisig"))
        return false;
    plat::Input old(plat::open_read(sum));
    std::string was;
    return !old || plat::read_small(old.get(), text.size(), was) != plat::Small::ok || was != text;
}

// The outputs' names, PATCH, its check file, and UNDO's two: refused
// when one is an input, or another of them (after the folder is
// resolved), or a .sum itself, since each replaces its file by renaming
// and a file would be lost. mk_ok when none clashes.
int refuse_clashes(const plat::Reporter &o, const std::string &oname, const std::string &mname,
                   const std::vector<std::string> &outs, const char *uname)
{
    for (std::size_t i = 0; i < outs.size(); i += 2)
        if (outs[i] == outs[i + 1])
            return o.fail(mk_refused, outs[i], "a patch file cannot end in .sum, the name of its check file");
    if (uname && outs[1] == outs[3] && plat::output_target(outs[0]) != plat::output_target(uname))
        return o.fail(mk_refused, uname,
                      "would get the same check file as " + outs[0] + ", " + outs[1] +
                          "; give the two patch files names that differ before the extension");
    plat::FileId oid = plat::file_id(oname), mid = plat::file_id(mname);
    for (std::size_t i = 0; i < outs.size(); ++i) {
        plat::FileId id = plat::file_id(outs[i]);
        if (plat::same_file(id, oid) || plat::same_file(id, mid))
            return o.fail(mk_refused, outs[i], "is an input file; it would be overwritten");
        for (std::size_t k = 0; k < i; ++k)
            if (plat::output_target(outs[k]) == plat::output_target(outs[i]) ||
                plat::same_file(plat::file_id(outs[k]), id))
                return o.fail(mk_refused, outs[i], "is the same file as " + outs[k]);
    }
    return mk_ok;
}

// What the search's result m says: mk_ok when it made the patch, or its
// refusal or failure, said through o.
int say_made(const plat::Reporter &o, const Made &m, const std::string &oname, const std::string &mname,
             const std::string &pname, const char *uname)
{
    switch (m.kind) {
    case Made::made:
        return mk_ok;
    case Made::shorter:
        return o.fail(mk_refused, mname,
                      "shorter than " + oname + " (ends at byte " + num(m.at) +
                          "); a patch can only overwrite and lengthen");
    case Made::undo_longer:
        return o.fail(mk_refused, mname,
                      "longer than " + oname + " (from byte " + num(m.at) + "); an undo patch cannot shorten it back");
    case Made::too_far:
        return o.fail(mk_refused, mname, "a change at byte " + num(m.at) + " lies beyond the reach of a 32-bit offset");
    case Made::bad_limit:
        return o.fail(mk_refused, pname, "a block holds 1 to 65535 bytes");
    case Made::read_original:
    case Made::read_modified:
    case Made::write_patch:
    case Made::write_undo:
        break;
    }
    bool reading = m.kind == Made::read_original || m.kind == Made::read_modified;
    std::string name = m.kind == Made::read_original   ? oname
                       : m.kind == Made::read_modified ? mname
                       : m.kind == Made::write_patch   ? pname
                                                       : std::string(uname);
    return o.io(mk_io_error, name, reading ? "read error" : "write error; the old files are kept");
}

// The lines of a made patch: its blocks and size, and its check files.
void say_summary(const plat::Reporter &o, const Made &m, const std::string &pname, const char *uname,
                 const std::string &psum, const std::string &usum, bool p_sum, bool u_sum)
{
    if (m.blocks == 0)
        plat::uprintf(o.out, "%s: the files are identical; the patch file is empty\n", plat::shown(pname).c_str());
    else
        plat::uprintf(o.out, "%s: %" PRIu64 " blocks, %" PRIu64 " data bytes, patch size %" PRIu64 " bytes%s%s\n",
                      plat::shown(pname).c_str(), m.blocks, m.data, m.size, uname ? "; undo patch " : "",
                      uname ? plat::shown(uname).c_str() : "");
    if (p_sum)
        plat::uprintf(o.out, "%s: check file%s %s%s%s\n", plat::shown(pname).c_str(), u_sum ? "s" : "",
                      plat::shown(psum).c_str(), u_sum ? " and " : "", u_sum ? plat::shown(usum).c_str() : "");
}

} // namespace

int make_mode(const plat::Reporter &o, const std::string &oname, const std::string &mname, const std::string &pname,
              const char *uname)
{
    const std::string psum = patch::check_name(pname), usum = uname ? patch::check_name(uname) : "";
    std::vector<std::string> outs = {pname, psum};
    if (uname)
        outs.insert(outs.end(), {uname, usum});
    if (int clash = refuse_clashes(o, oname, mname, outs, uname); clash != mk_ok)
        return clash;

    plat::Input orig(plat::open_read(oname));
    if (!orig)
        return o.io(mk_io_error, oname, "cannot open");
    plat::Input mod(plat::open_read(mname));
    if (!mod)
        return o.io(mk_io_error, mname, "cannot open");
    // Every output is opened, and so found replaceable, before a byte is
    // written; none takes its place unless all are whole, and the
    // destructors remove what was not put in place. An output written in
    // place (a device, a FIFO) has no check file.
    plat::NewFile p(pname), u(uname ? uname : ""), ps(psum), us(usum);
    int status = mk_ok;
    if (!p.open())
        status = o.fail(mk_io_error, pname, "cannot be written: " + p.why());
    else if (uname && !u.open())
        status = o.fail(mk_io_error, uname, "cannot be written: " + u.why());
    const bool p_sum = status == mk_ok && !p.in_place(), u_sum = status == mk_ok && uname && !u.in_place();
    if (p_sum && !ps.open())
        status = o.fail(mk_io_error, psum, "cannot be written: " + ps.why());
    else if (u_sum && !us.open())
        status = o.fail(mk_io_error, usum, "cannot be written: " + us.why());
    Made m;
    if (status == mk_ok) {
        m = make(orig.get(), mod.get(), p.stream(), u.stream());
        status = say_made(o, m, oname, mname, pname, uname);
    }
    if (!orig.close() && status == mk_ok)
        status = o.io(mk_io_error, oname, "read error");
    if (!mod.close() && status == mk_ok)
        status = o.io(mk_io_error, mname, "read error");
    // The check files hold the patch whole, and the files before and
    // after it; the undo patch's the other way round.
    const std::string ptext = patch::format({m.patch, m.original, m.modified});
    const std::string utext = patch::format({m.undo, m.modified, m.original});
    if (status == mk_ok && p_sum && !write_text(ps.stream(), ptext))
        status = o.io(mk_io_error, psum, "write error; the old files are kept");
    if (status == mk_ok && u_sum && !write_text(us.stream(), utext))
        status = o.io(mk_io_error, usum, "write error; the old files are kept");
    // A check file that changes, with a signature beside it: the
    // signature is of the old one, and the programs built with the
    // team's key would refuse the kit.
    const bool p_stale = p_sum && signed_otherwise(psum, ptext), u_stale = u_sum && signed_otherwise(usum, utext);
    struct Output {
        plat::NewFile &file;
        std::string name;
        bool on;
    };
    // A check file goes in place before its patch file: should the next
    // rename fail, the pair no longer matches and install refuses it.
    const Output order[] = {
        {us, usum, u_sum}, {u, uname ? uname : "", uname != nullptr}, {ps, psum, p_sum}, {p, pname, true}};
    for (const Output &out : order)
        if (status == mk_ok && out.on && out.file.close() != 0)
            status = o.io(mk_io_error, out.name, "write error; the old files are kept");
    // All put in place, or none: the old ones are kept until the last is.
    std::vector<plat::NewFile *> outs_on;
    for (const Output &out : order)
        if (out.on)
            outs_on.push_back(&out.file);
    if (status == mk_ok && plat::NewFile::commit_all(outs_on.data(), outs_on.size()) != 0)
        status = o.io(mk_io_error, pname, "cannot put the finished files in place; the old ones are kept");
    if (status != mk_ok)
        return status;
    say_summary(o, m, pname, uname, psum, usum, p_sum, u_sum);
    for (const auto &[sum, on] : {std::pair{psum, p_stale}, std::pair{usum, u_stale}})
        if (on)
            plat::uprintf(
                o.err, "mkpatch: %s.minisig signs the old check file: sign it again (mkpatch --sign SECRET_KEY %s)\n",
                plat::shown(sum).c_str(), plat::shown(sum).c_str());
    return mk_ok;
}

} // namespace mk
