// mkpatch --check: whether a target holds a patch, its undo patch, or
// neither. Each byte is judged against the last block that writes it,
// as it is the last block's byte that a full install leaves there.
#include "cmdline.h"
#include "console.h"
#include "files.h"
#include "modes.h"

#include <cinttypes>
#include <iterator>
#include <map>
#include <utility>
#include <vector>

namespace {

using Part = std::pair<std::int64_t, std::int64_t>; // [first, last) in the target

// For each block, the parts of its range that no later block writes.
std::vector<std::vector<Part>> owned_parts(const std::vector<patch::Block> &blocks)
{
    std::vector<std::vector<Part>> owned(blocks.size());
    std::map<std::int64_t, std::int64_t> covered; // disjoint [first, last), by first
    for (std::size_t i = blocks.size(); i-- > 0;) {
        std::int64_t a = blocks[i].offset, b = a + blocks[i].len;
        if (a == b)
            continue;
        auto it = covered.upper_bound(a);
        if (it != covered.begin() && std::prev(it)->second > a)
            --it;
        std::int64_t at = a;
        while (it != covered.end() && it->first < b) {
            if (it->first > at)
                owned[i].push_back({at, it->first});
            at = std::max(at, it->second);
            a = std::min(a, it->first);
            b = std::max(b, it->second);
            it = covered.erase(it);
        }
        if (at < blocks[i].offset + blocks[i].len)
            owned[i].push_back({at, blocks[i].offset + blocks[i].len});
        covered[a] = b;
    }
    return owned;
}

// The next block of f whole, into data.
bool next_block(patch::Reader &rd, std::vector<unsigned char> &data, bool &end)
{
    patch::Reader::Next n = rd.header();
    end = n == patch::Reader::done;
    if (n != patch::Reader::block)
        return end;
    data.clear();
    return rd.data_bytes([&](int c) {
        data.push_back(static_cast<unsigned char>(c));
        return true;
    }) == patch::Reader::block;
}

} // namespace

namespace mk {

Judged judge(std::FILE *patchf, std::FILE *target, std::FILE *undo)
{
    Judged r;
    // Blocks in order, none over another (as mkpatch writes them): each
    // owns its whole range, and the check holds one block at a time.
    // Only blocks that overlap need the table of what each still owns.
    bool disjoint = true;
    std::int64_t end = INT64_MIN;
    std::size_t count = 0;
    patch::study(patchf, [&](const patch::Block &b, std::int64_t) {
        ++count;
        if (b.len > 0) {
            disjoint = disjoint && b.offset >= end;
            end = static_cast<std::int64_t>(b.offset) + b.len;
        }
    });
    std::vector<patch::Block> blocks;
    if (!disjoint && !std::ferror(patchf) && plat::seek_to(patchf, 0) == 0)
        patch::study(patchf, [&](const patch::Block &b, std::int64_t) { blocks.push_back(b); });
    if (std::ferror(patchf) || plat::seek_to(patchf, 0) != 0) {
        r.kind = Judged::read_patch;
        return r;
    }
    std::vector<std::vector<Part>> owned = disjoint ? std::vector<std::vector<Part>>{} : owned_parts(blocks);
    std::vector<Part> whole(1);
    patch::Reader pr{patchf}, ur{undo};
    std::vector<unsigned char> p, u, t;
    std::uint64_t undone = 0, neither = 0;
    for (std::size_t i = 0;; ++i) {
        bool pend = false, uend = false;
        if (!next_block(pr, p, pend)) {
            r.kind = Judged::read_patch;
            return r;
        }
        if (undo && !next_block(ur, u, uend)) {
            r.kind = Judged::read_undo;
            return r;
        }
        const patch::Block &pb = pr.data.block, &ub = ur.data.block;
        if (undo && (pend != uend || (!pend && (pb.offset != ub.offset || pb.len != ub.len)))) {
            r.kind = Judged::undo_mismatch;
            return r;
        }
        if (pend || i >= count)
            break;
        whole[0] = {pb.offset, static_cast<std::int64_t>(pb.offset) + pb.len};
        const std::vector<Part> &mine = disjoint ? whole : owned[i];
        if (mine.empty() || pb.len == 0)
            continue; // every byte of it is written again later: judged there
        ++r.blocks;
        t.resize(p.size());
        std::size_t n = 0;
        if (plat::seek_to(target, pb.offset) == 0)
            n = std::fread(t.data(), 1, t.size(), target);
        if (std::ferror(target)) {
            r.kind = Judged::read_target;
            return r;
        }
        std::clearerr(target);
        bool holds_p = true, holds_u = undo != nullptr;
        for (const Part &part : mine) {
            auto from = static_cast<std::size_t>(part.first - pb.offset);
            auto to = static_cast<std::size_t>(part.second - pb.offset);
            bool there = to <= n;
            holds_p = holds_p && there && std::equal(&p[from], &p[0] + to, &t[from]);
            holds_u = holds_u && there && std::equal(&u[from], &u[0] + to, &t[from]);
        }
        if (holds_p)
            ++r.matching;
        else if (holds_u)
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

// What the check file says of the whole target: the version before the
// patch, after it, what a run stopped part way left (the patch turns it
// into the version after), or another; as one verdict.
enum class BySums { before, after, stopped, other, read_error };

BySums by_sums(std::FILE *t, std::FILE *p, const patch::CheckFile &sums, patch::Sum &s)
{
    if (plat::seek_to(t, 0) != 0 || !patch::sum_of(t, s))
        return BySums::read_error;
    if (s == sums.after)
        return BySums::after;
    if (s == sums.before)
        return BySums::before;
    // The game's executables are about a megabyte: a check file that names
    // a far larger one is no reason to hold it.
    constexpr std::uint64_t most = 256 << 20;
    if (s.size > sums.after.size || sums.after.size > most)
        return BySums::other;
    patch::Sum now;
    patch::Loop r = patch::sum_applied(p, t, static_cast<std::int64_t>(s.size),
                                       static_cast<std::int64_t>(sums.after.size), INT64_MAX, now);
    if (r == patch::Loop::target_read_error)
        return BySums::read_error;
    return r == patch::Loop::done && now == sums.after ? BySums::stopped : BySums::other;
}

} // namespace

int check_mode(const plat::Reporter &o, const std::string &pname, const std::string &tname, const char *uname)
{
    std::FILE *p = nullptr, *u = nullptr, *t = nullptr;
    int status = open_patch(o, pname, p, {}, true);
    patch::CheckFile sums;
    bool checked = false;
    if (status == mk_ok)
        status = read_check(o, pname, p, sums, checked);
    if (status == mk_ok && uname)
        status = open_patch(o, uname, u, {}, true);
    for (auto [f, name] : {std::pair{p, pname.c_str()}, std::pair{u, uname}})
        if (status == mk_ok && f && plat::seek_to(f, 0) != 0)
            status = o.io(mk_io_error, name, "cannot read it twice");
    // Only a regular file, as install: /dev/zero would be read for ever.
    if (status == mk_ok && !(t = plat::open_read_regular(tname)))
        status = o.io(mk_io_error, tname, "cannot open");
    BySums whole = BySums::other;
    patch::Sum s;
    if (status == mk_ok && checked && (whole = by_sums(t, p, sums, s)) == BySums::read_error)
        status = o.io(mk_io_error, tname, "read error");
    const std::string sname = patch::check_name(pname);
    if (status == mk_ok && checked && whole == BySums::other) {
        // Neither version, nor a run stopped part way: the one verdict.
        if (s.size != sums.before.size)
            plat::uprintf(o.out, "%s: unknown version by its check file %s: %" PRIu64 " bytes, made for %" PRIu64 "\n",
                          plat::shown(tname).c_str(), plat::shown(sname).c_str(), s.size, sums.before.size);
        else
            plat::uprintf(o.out, "%s: unknown version by its check file %s: the size it was made for, other bytes\n",
                          plat::shown(tname).c_str(), plat::shown(sname).c_str());
        status = mk_unknown;
    } else if (status == mk_ok && (plat::seek_to(t, 0) != 0 || plat::seek_to(p, 0) != 0)) {
        status = o.io(mk_io_error, tname, "cannot read it twice");
    } else if (status == mk_ok) {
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
            if (j.kind == Judged::partly && whole == BySums::stopped)
                plat::uprintf(o.out,
                              "%s: partly applied: %" PRIu64 " of %" PRIu64
                              " blocks, as a run stopped part way leaves it; install finishes it\n",
                              plat::shown(tname).c_str(), j.matching, j.blocks);
            else if (j.kind == Judged::partly)
                plat::uprintf(o.out, "%s: %s: %" PRIu64 " of %" PRIu64 " blocks\n", plat::shown(tname).c_str(), v.words,
                              j.matching, j.blocks);
            else
                plat::uprintf(o.out, "%s: %s\n", plat::shown(tname).c_str(), v.words);
            status = v.status;
            break;
        }
        case Judged::undo_mismatch:
            status = o.fail(mk_refused, uname, "its blocks are not those of " + pname);
            break;
        case Judged::read_patch:
            status = o.io(mk_io_error, pname, "read error");
            break;
        case Judged::read_undo:
            status = o.io(mk_io_error, uname, "read error");
            break;
        case Judged::read_target:
            status = o.io(mk_io_error, tname, "read error");
            break;
        }
    }
    if (checked && (whole == BySums::before || whole == BySums::after) && status <= mk_unknown)
        plat::uprintf(o.out, "%s: the version %s the patch, by its check file %s\n", plat::shown(tname).c_str(),
                      whole == BySums::after ? "after" : "before", plat::shown(sname).c_str());
    for (std::FILE *f : {p, u, t})
        if (f)
            std::fclose(f);
    return status;
}

} // namespace mk
