// mkpatch: makes, lists and checks the patch files that install applies.

#include "mkpatch.h"

#include "patch.h"
#include "platform.h"

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cstring>
#include <string>
#include <vector>

#ifndef KIT_VERSION
#define KIT_VERSION "unknown"
#endif

namespace {

constexpr std::size_t max_len = 0xFFFF;
// A gap of unchanged bytes shorter than a header is cheaper to carry
// inside one block than to pay for a second header.
constexpr unsigned max_gap = patch::header_size - 1;
constexpr std::size_t chunk = 1 << 16;

// The block being built, in both versions.
struct Pending {
    std::FILE *patch, *undo;
    std::vector<unsigned char> mod, orig;
    std::int64_t start = 0;
    Made stats;

    bool put(std::FILE *f, const std::vector<unsigned char> &data)
    {
        unsigned char header[patch::header_size];
        patch::encode({static_cast<std::int32_t>(start), static_cast<std::uint16_t>(data.size())}, header);
        return std::fwrite(header, 1, sizeof header, f) == sizeof header &&
               std::fwrite(data.data(), 1, data.size(), f) == data.size();
    }

    // Writes the block out; returns the failure, or Made::made.
    Made::Kind flush()
    {
        if (mod.empty())
            return Made::made;
        if (!put(patch, mod))
            return Made::write_patch;
        if (undo && !put(undo, orig))
            return Made::write_undo;
        ++stats.blocks;
        stats.data += mod.size();
        stats.size += patch::header_size + mod.size();
        mod.clear();
        orig.clear();
        return Made::made;
    }
};

} // namespace

Made make(std::FILE *original, std::FILE *modified, std::FILE *patch, std::FILE *undo)
{
    Pending w{patch, undo, {}, {}, 0, {}};
    w.mod.reserve(max_len);
    w.orig.reserve(max_len);
    std::vector<unsigned char> a(chunk), b(chunk);
    unsigned char gap[max_gap];
    unsigned gaplen = 0;
    std::int64_t pos = 0;

    auto fail = [&](Made::Kind kind) {
        w.stats.kind = kind;
        w.stats.at = pos;
        return w.stats;
    };

    for (;;) {
        std::size_t na = std::fread(a.data(), 1, chunk, original);
        if (std::ferror(original))
            return fail(Made::read_original);
        std::size_t nb = std::fread(b.data(), 1, chunk, modified);
        if (std::ferror(modified))
            return fail(Made::read_modified);
        if (na > nb) {
            pos += static_cast<std::int64_t>(nb);
            return fail(Made::shorter);
        }
        if (undo && nb > na) {
            pos += static_cast<std::int64_t>(na);
            return fail(Made::undo_longer);
        }
        std::size_t common = na;
        for (std::size_t i = 0; i < nb; ++i, ++pos) {
            if (w.mod.empty() && i < common) {
                // Outside a block, unchanged bytes are only skipped over.
                if (std::memcmp(&a[i], &b[i], common - i) == 0) {
                    pos += static_cast<std::int64_t>(common - i);
                    i = common;
                    if (i == nb)
                        break;
                } else {
                    while (a[i] == b[i])
                        ++i, ++pos;
                }
            }
            bool grown = i >= na;
            if (grown || a[i] != b[i]) {
                if (!w.mod.empty() && w.mod.size() + gaplen + 1 <= max_len) {
                    w.mod.insert(w.mod.end(), gap, gap + gaplen);
                    w.orig.insert(w.orig.end(), gap, gap + gaplen);
                } else {
                    if (Made::Kind k = w.flush(); k != Made::made)
                        return fail(k);
                    if (pos > INT32_MAX)
                        return fail(Made::too_far);
                    w.start = pos;
                }
                w.mod.push_back(b[i]);
                w.orig.push_back(grown ? 0 : a[i]);
                gaplen = 0;
            } else if (!w.mod.empty()) {
                if (gaplen < max_gap) {
                    gap[gaplen++] = b[i];
                } else {
                    if (Made::Kind k = w.flush(); k != Made::made)
                        return fail(k);
                    gaplen = 0;
                }
            }
        }
        if (nb < chunk)
            break; // MODIFIED has ended, and ORIGINAL with it
    }
    if (Made::Kind k = w.flush(); k != Made::made)
        return fail(k);
    return w.stats;
}

namespace {

bool read_block(std::FILE *f, patch::Data &data, std::vector<unsigned char> &buf, bool &end)
{
    end = false;
    for (int i = 0; i < patch::header_size; ++i) {
        int c = plat::getb(f);
        if (c == EOF) {
            // The patch file was judged sound, so a short header is its tail.
            end = !std::ferror(f);
            return end;
        }
        data.byte[i] = static_cast<unsigned char>(c);
    }
    patch::decode(data);
    buf.resize(data.block.len);
    return std::fread(buf.data(), 1, buf.size(), f) == buf.size();
}

} // namespace

Judged judge(std::FILE *patchf, std::FILE *target, std::FILE *undo)
{
    Judged r;
    std::vector<unsigned char> p, u, t;
    std::uint64_t undone = 0, neither = 0;
    for (;;) {
        patch::Data pd{}, ud{};
        bool pend = false, uend = false;
        if (!read_block(patchf, pd, p, pend)) {
            r.kind = Judged::read_patch;
            return r;
        }
        if (undo && !read_block(undo, ud, u, uend)) {
            r.kind = Judged::read_undo;
            return r;
        }
        if (undo && (pend != uend || (!pend && (pd.block.offset != ud.block.offset || pd.block.len != ud.block.len)))) {
            r.kind = Judged::undo_mismatch;
            return r;
        }
        if (pend)
            break;
        ++r.blocks;
        t.resize(p.size());
        std::size_t n = 0;
        if (plat::seek_to(target, pd.block.offset) == 0)
            n = std::fread(t.data(), 1, t.size(), target);
        if (std::ferror(target)) {
            r.kind = Judged::read_target;
            return r;
        }
        std::clearerr(target);
        bool whole = n == t.size();
        if (whole && t == p)
            ++r.matching;
        else if (undo && whole && t == u)
            ++undone;
        else
            ++neither;
    }
    if (r.matching == r.blocks)
        r.kind = Judged::applied;
    else if (undo && undone == r.blocks)
        r.kind = Judged::original;
    else if (undo && neither > 0)
        r.kind = Judged::unknown;
    else if (r.matching == 0)
        r.kind = Judged::not_applied;
    else
        r.kind = Judged::partly;
    return r;
}

namespace {

const char usage_text[] = "usage: mkpatch ORIGINAL MODIFIED PATCH [UNDO]\n"
                          "       mkpatch --list PATCH\n"
                          "       mkpatch --check PATCH TARGET [UNDO]\n";

const char help_text[] =
    "\n"
    "Makes, lists and checks the patch files that install applies.\n"
    "\n"
    "  mkpatch ORIGINAL MODIFIED PATCH [UNDO]\n"
    "      write PATCH, which turns ORIGINAL into MODIFIED, and UNDO, which\n"
    "      turns MODIFIED back into ORIGINAL; MODIFIED may be longer than\n"
    "      ORIGINAL (not with UNDO), never shorter\n"
    "  mkpatch --list PATCH\n"
    "      print each block and any damage that install would refuse\n"
    "  mkpatch --check PATCH TARGET [UNDO]\n"
    "      tell whether TARGET holds the patch\n"
    "  --help, --version\n"
    "\n"
    "Exit status:\n"
    "  0  done; --list: no damage; --check: applied\n"
    "  1  --check: partly applied\n"
    "  2  --check: not applied\n"
    "  3  --check: original (every range holds the UNDO bytes)\n"
    "  4  --check: unknown version (a range holds neither)\n"
    "  5  a patch file is damaged\n"
    "  6  refused: the files cannot be expressed as a patch; nothing written\n"
    "  7  a file cannot be opened, read or written\n"
    "  8  wrong command line\n";

struct Out {
    std::FILE *out, *err;

    int fail(int status, const std::string &name, const std::string &reason) const
    {
        plat::uprintf(err, "mkpatch: %s: %s\n", name.c_str(), reason.c_str());
        return status;
    }
    int io(const std::string &name, const char *what) const
    {
        return fail(mk_io_error, name, std::string(what) + ": " + std::strerror(errno));
    }
    int usage(const std::string &why) const
    {
        plat::uprintf(err, "mkpatch: %s\n%s", why.c_str(), usage_text);
        return mk_usage;
    }
};

std::string num(std::int64_t n) { return std::to_string(n); }

// Opens a patch file and judges it as install would; reports damage.
int open_sound(const Out &o, const std::string &name, std::FILE *&f, const patch::EachBlock &each = {})
{
    f = plat::open_read(name);
    if (!f)
        return o.io(name, "cannot open");
    patch::Check c = patch::check(f, each);
    std::string where = "block " + std::to_string(c.blocks) + " at byte " + num(c.at) + ": ";
    switch (c.damage) {
    case patch::Damage::none:
        break;
    case patch::Damage::read_error:
        return o.io(name, "read error");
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
    if (plat::seek_to(f, 0) != 0)
        return o.io(name, "cannot rewind");
    return mk_ok;
}

int list(const Out &o, const std::string &name)
{
    std::uint64_t n = 0, data = 0;
    std::FILE *f = nullptr;
    int status = open_sound(o, name, f, [&](const patch::Block &b, std::int64_t at) {
        plat::uprintf(o.out, "block %" PRIu64 " at byte %" PRId64 ": offset 0x%08" PRIX32 " (%" PRId32 "), len %u\n",
                     ++n, at, static_cast<std::uint32_t>(b.offset), b.offset, static_cast<unsigned>(b.len));
        data += b.len;
    });
    if (f)
        std::fclose(f);
    if (status == mk_ok)
        plat::uprintf(o.out, "%s: %" PRIu64 " blocks, %" PRIu64 " data bytes\n", name.c_str(), n, data);
    return status;
}

int check(const Out &o, const std::string &pname, const std::string &tname, const char *uname)
{
    std::FILE *p = nullptr, *u = nullptr, *t = nullptr;
    int status = open_sound(o, pname, p);
    if (status == mk_ok && uname)
        status = open_sound(o, uname, u);
    if (status == mk_ok && !(t = plat::open_read(tname)))
        status = o.io(tname, "cannot open");
    if (status == mk_ok) {
        Judged j = judge(p, t, u);
        // The verdicts, in the order of Judged::Kind, with their statuses.
        static const struct {
            const char *words;
            int status;
        } verdicts[] = {{"applied", mk_ok},
                        {"partly applied", mk_partly},
                        {"not applied", mk_not_applied},
                        {"original", mk_original},
                        {"unknown version", mk_unknown}};
        switch (j.kind) {
        case Judged::applied:
        case Judged::partly:
        case Judged::not_applied:
        case Judged::original:
        case Judged::unknown: {
            const auto &v = verdicts[j.kind];
            if (j.kind == Judged::partly)
                plat::uprintf(o.out, "%s: %s: %" PRIu64 " of %" PRIu64 " blocks\n", tname.c_str(), v.words,
                              j.matching, j.blocks);
            else
                plat::uprintf(o.out, "%s: %s\n", tname.c_str(), v.words);
            status = v.status;
            break;
        }
        case Judged::undo_mismatch:
            status = o.fail(mk_refused, uname, "its blocks are not those of " + pname);
            break;
        case Judged::read_patch:
            status = o.io(pname, "read error");
            break;
        case Judged::read_undo:
            status = o.io(uname, "read error");
            break;
        case Judged::read_target:
            status = o.io(tname, "read error");
            break;
        }
    }
    for (std::FILE *f : {p, u, t})
        if (f)
            std::fclose(f);
    return status;
}

int make_files(const Out &o, const std::string &oname, const std::string &mname, const std::string &pname,
               const char *uname)
{
    // The result replaces PATCH and UNDO by renaming: they must not be
    // an input, or each other, or an input would be lost.
    plat::FileId oid = plat::file_id(oname), mid = plat::file_id(mname), pid = plat::file_id(pname);
    for (const auto &[id, name] : {std::pair{pid, pname}, std::pair{uname ? plat::file_id(uname) : plat::FileId{},
                                                                    std::string(uname ? uname : "")}}) {
        if (plat::same_file(id, oid) || plat::same_file(id, mid))
            return o.fail(mk_refused, name, "is an input file; it would be overwritten");
    }
    if (uname && (pname == uname || plat::same_file(pid, plat::file_id(uname))))
        return o.fail(mk_refused, uname, "is the same file as " + pname);

    std::FILE *orig = plat::open_read(oname);
    if (!orig)
        return o.io(oname, "cannot open");
    std::FILE *mod = plat::open_read(mname);
    if (!mod) {
        int e = errno;
        std::fclose(orig);
        errno = e;
        return o.io(mname, "cannot open");
    }
    // Both outputs are opened, and so found replaceable, before a byte
    // is written; neither takes its place unless both are whole.
    plat::NewFile p(pname), u(uname ? uname : "");
    int status = mk_ok;
    if (!p.open())
        status = o.io(pname, "cannot be written");
    else if (uname && !u.open())
        status = o.io(uname, "cannot be written");
    else if (uname && p.target() == u.target())
        status = o.fail(mk_refused, uname, "is the same file as " + pname);
    Made m;
    if (status == mk_ok) {
        m = make(orig, mod, p.stream(), u.stream());
        int e = errno;
        switch (m.kind) {
        case Made::made:
            break;
        case Made::shorter:
            status = o.fail(mk_refused, mname,
                            "shorter than " + oname + " (ends at byte " + num(m.at) +
                                "); a patch can only overwrite and lengthen");
            break;
        case Made::undo_longer:
            status = o.fail(mk_refused, mname,
                            "longer than " + oname + " (from byte " + num(m.at) +
                                "); an undo patch cannot shorten it back");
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
            errno = e;
            status = o.io(name, reading ? "read error" : "write error");
            break;
        }
        }
    }
    if (std::fclose(orig) != 0 && status == mk_ok)
        status = o.io(oname, "read error");
    if (std::fclose(mod) != 0 && status == mk_ok)
        status = o.io(mname, "read error");
    if (status == mk_ok && p.close() != 0)
        status = o.io(pname, "write error");
    if (status == mk_ok && uname && u.close() != 0)
        status = o.io(uname, "write error");
    if (status == mk_ok && uname && u.commit() != 0)
        status = o.io(uname, "cannot rename the finished file to it");
    if (status == mk_ok && p.commit() != 0)
        status = o.io(pname, "cannot rename the finished file to it");
    if (status != mk_ok)
        return status; // the destructors remove what was not put in place
    if (m.blocks == 0)
        plat::uprintf(o.out, "%s: the files are identical; the patch file is empty\n", pname.c_str());
    else
        plat::uprintf(o.out, "%s: %" PRIu64 " blocks, %" PRIu64 " data bytes, patch size %" PRIu64 " bytes%s%s\n",
                     pname.c_str(), m.blocks, m.data, m.size, uname ? "; undo patch " : "", uname ? uname : "");
    return mk_ok;
}

} // namespace

int mkpatch_run(int argc, char **argv, std::FILE *out, std::FILE *err)
{
    Out o{out, err};
    std::vector<std::string> args(argv + 1, argv + argc);
    std::string mode;
    if (!args.empty() && args[0] == "--") {
        args.erase(args.begin());
    } else if (!args.empty() && args[0].size() > 1 && args[0][0] == '-') {
        mode = args[0];
        args.erase(args.begin());
    }
    int status;
    if (mode == "--help") {
        plat::uprintf(out, "%s%s", usage_text, help_text);
        status = mk_ok;
    } else if (mode == "--version") {
        plat::uprintf(out, "mkpatch (veqkit) %s\n", KIT_VERSION);
        status = mk_ok;
    } else if (mode == "--list") {
        status = args.size() == 1 ? list(o, args[0]) : o.usage("--list takes one patch file");
    } else if (mode == "--check") {
        status = args.size() == 2 || args.size() == 3
                     ? check(o, args[0], args[1], args.size() == 3 ? args[2].c_str() : nullptr)
                     : o.usage("--check takes a patch file, a target and an optional undo patch");
    } else if (!mode.empty()) {
        status = o.usage("unknown option " + mode);
    } else if (args.size() == 3 || args.size() == 4) {
        status = make_files(o, args[0], args[1], args[2], args.size() == 4 ? args[3].c_str() : nullptr);
    } else {
        status = o.usage("expected ORIGINAL MODIFIED PATCH [UNDO]");
    }
    if (std::fflush(out) != 0 || std::ferror(out)) {
        plat::uprintf(err, "mkpatch: standard output: write error\n");
        if (status == mk_ok)
            status = mk_io_error;
    }
    return status;
}
