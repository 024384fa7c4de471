// The search for the smallest patch file that turns ORIGINAL into
// MODIFIED, and its undo patch, written as it is decided.
//
// The changed bytes fall into runs. A patch covers them with blocks, and
// costs its covered bytes plus a header for each block. Runs are joined
// into one stretch of blocks across gaps of unchanged bytes, or split
// there; within a stretch every block but the last is full, which loses
// nothing, so a stretch is described by where it starts and how long its
// last block is. Across a gap of a header's length or more a split never
// costs more, so such a gap ends the search. Within it, a dynamic
// programme over the runs keeps, for each cost, the state with the
// shortest last block; a state that costs a header more than the
// cheapest is never better, since a new block can start anywhere for a
// header. So at most six states live at any run, and once every live
// state descends from one state at an earlier run, everything before it
// is decided and written out: the memory stays bounded whatever the
// files' size.
//
// The scan feeds the search: both files are read side by side in chunks,
// summed for the check files as they come, and compared eight bytes at a
// time (the XOR of two words shows where they first differ or agree).
// A run of changed bytes is handed to the search when it ends, or in
// pieces of a block's length when it is longer; the unchanged bytes of a
// gap are kept only while the gap is shorter than a header, since only
// then may the search join across it.

#include "search.h"

#include "patchfile.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <iterator>
#include <vector>

namespace {

constexpr std::size_t chunk = 1 << 16;
constexpr std::uint64_t header = patch::header_size;
constexpr int max_states = patch::header_size;

// Eight bytes of a and of b at j, XORed: a zero byte where they agree.
std::uint64_t xor8(const unsigned char *a, const unsigned char *b, std::size_t j)
{
    std::uint64_t x, y;
    std::memcpy(&x, a + j, 8);
    std::memcpy(&y, b + j, 8);
    return x ^ y;
}

// Where from `from` on, before end, a and b first differ (or agree), or
// end: eight bytes at a time, the first such byte of a word found from
// its XOR (in memory order on a little-endian host; a byte at a time
// elsewhere).
std::size_t first_different(const unsigned char *a, const unsigned char *b, std::size_t from, std::size_t end)
{
    std::size_t j = from;
    if constexpr (std::endian::native == std::endian::little) {
        for (; j + 8 <= end; j += 8)
            if (std::uint64_t d = xor8(a, b, j); d != 0)
                return j + static_cast<std::size_t>(std::countr_zero(d)) / 8;
    }
    while (j < end && a[j] == b[j])
        ++j;
    return j;
}

std::size_t first_same(const unsigned char *a, const unsigned char *b, std::size_t from, std::size_t end)
{
    constexpr std::uint64_t ones = 0x0101010101010101u, tops = 0x8080808080808080u;
    std::size_t j = from;
    if constexpr (std::endian::native == std::endian::little) {
        for (; j + 8 <= end; j += 8) {
            std::uint64_t d = xor8(a, b, j);
            // The lowest byte of d that is zero sets the lowest bit here;
            // a borrow can mark only bytes above it.
            if (std::uint64_t zero = (d - ones) & ~d & tops; zero != 0)
                return j + static_cast<std::size_t>(std::countr_zero(zero)) / 8;
        }
    }
    while (j < end && a[j] != b[j])
        ++j;
    return j;
}

struct State {
    std::uint64_t cost = 0; // of the patch up to the end of this run
    std::uint64_t last = 0; // length of the stretch's last block, 1 to the block limit
};

// How the state numbered k after a run came about.
struct Back {
    std::int8_t from = -1; // the state before the run
    bool join = false;     // joined to the stretch before, across the gap
};

struct Run {
    std::int64_t start, end;
    Back back[max_states];
};

// A patch file being written: its blocks gathered, then written and
// summed a chunk at a time, as a block at a time costs more than the
// search.
struct Output {
    std::FILE *f;
    patch::Sum &sum;
    std::vector<unsigned char> bytes = std::vector<unsigned char>(chunk + patch::header_size + 0xFFFF);
    std::size_t used = 0;

    bool put(const patch::Block &block, const unsigned char *data)
    {
        patch::encode(block, &bytes[used]);
        std::memcpy(&bytes[used + patch::header_size], data, block.len);
        used += patch::header_size + block.len;
        return used < chunk || drain();
    }
    bool drain()
    {
        patch::add(sum, bytes.data(), used);
        bool ok = std::fwrite(bytes.data(), 1, used, f) == used;
        used = 0;
        return ok;
    }
};

struct Maker {
    Maker(std::FILE *p, std::FILE *u, std::uint64_t l) : patch(p), undo(u), limit(l) {}
    std::FILE *patch, *undo;
    std::uint64_t limit; // bytes in a block at most
    Made stats;
    Output pout{patch, stats.patch}, uout{undo, stats.undo};

    // The bytes from base on, in both versions: the runs being decided
    // and the gaps between them.
    std::int64_t base = 0;
    std::vector<unsigned char> mod, orig;
    std::vector<Run> runs;         // being decided, in order
    std::int64_t stretch = 0;      // where the stretch open at runs.front() starts
    State states[max_states] = {}; // after runs.back()
    int live = 0;
    std::size_t next_try = 64;
    std::vector<char> join; // settle()'s, kept to spare an allocation a search

    std::uint64_t blocks_for(std::uint64_t n) const { return (n + limit - 1) / limit; }

    // Writes the blocks of [from, to), every one full but the last.
    Made::Kind emit(std::int64_t from, std::int64_t to)
    {
        for (std::int64_t at = from; at < to;) {
            std::int64_t n = std::min<std::int64_t>(to - at, static_cast<std::int64_t>(limit));
            if (at > INT32_MAX) {
                stats.at = at;
                return Made::too_far;
            }
            const patch::Block block{static_cast<std::int32_t>(at), static_cast<std::uint16_t>(n)};
            auto i = static_cast<std::size_t>(at - base);
            auto len = static_cast<std::size_t>(n);
            if (!pout.put(block, &mod[i]))
                return Made::write_patch;
            if (undo && !uout.put(block, &orig[i]))
                return Made::write_undo;
            ++stats.blocks;
            stats.data += len;
            stats.size += header + len;
            at += n;
        }
        return Made::made;
    }

    // The live state of least cost (0 when none is live).
    int cheapest_state() const
    {
        int cheapest = 0;
        for (int k = 1; k < live; ++k)
            if (states[k].cost < states[cheapest].cost)
                cheapest = k;
        return cheapest;
    }

    // A changed run [start, end) behind a gap of gap unchanged bytes
    // (gap < 0: the first of a search).
    void add(std::int64_t start, std::int64_t end, std::int64_t gap)
    {
        auto r = static_cast<std::uint64_t>(end - start);
        State next[2 * max_states];
        Back how[2 * max_states];
        int n = 0;
        const int cheapest = cheapest_state();
        // Split: a new stretch from the cheapest state.
        next[n] = {(live ? states[cheapest].cost : 0) + r + header * blocks_for(r), (r - 1) % limit + 1};
        how[n++] = {static_cast<std::int8_t>(live ? cheapest : -1), false};
        // Join: the gap and the run fill the last block, and new ones.
        for (int k = 0; gap >= 0 && k < live; ++k) {
            std::uint64_t total = states[k].last + static_cast<std::uint64_t>(gap) + r;
            next[n] = {states[k].cost + static_cast<std::uint64_t>(gap) + r + header * ((total - 1) / limit),
                       (total - 1) % limit + 1};
            how[n++] = {static_cast<std::int8_t>(k), true};
        }
        // Keep, cheapest first, each state whose last block is shorter
        // than that of every cheaper one, within a header of the cheapest.
        int order[2 * max_states];
        for (int k = 0; k < n; ++k)
            order[k] = k;
        // By insertion: a dozen at most, and std::sort's set-up costs more.
        auto before = [&](int a, int b) {
            return next[a].cost != next[b].cost ? next[a].cost < next[b].cost : next[a].last < next[b].last;
        };
        for (int k = 1; k < n; ++k)
            for (int j = k; j > 0 && before(order[j], order[j - 1]); --j)
                std::swap(order[j], order[j - 1]);
        Run run{start, end, {}};
        live = 0;
        for (int j = 0; j < n; ++j) {
            const State &s = next[order[j]];
            if (s.cost >= next[order[0]].cost + header)
                break;
            if (live > 0 && s.last >= states[live - 1].last)
                continue;
            states[live] = s;
            run.back[live++] = how[order[j]];
        }
        runs.push_back(run);
    }

    // The state at runs[i] from which the state k at runs.back() came.
    // Writes out every decided block before runs[upto] and the full
    // blocks of the stretch open there, given that state k at runs[upto]
    // is the one taken; the runs before it are then forgotten.
    Made::Kind settle(std::size_t upto, int k)
    {
        // The joins of runs[1..upto], from the chain back from k.
        join.resize(upto + 1);
        for (std::size_t i = upto + 1; i-- > 0;) {
            join[i] = runs[i].back[k].join;
            k = runs[i].back[k].from;
        }
        std::int64_t from = stretch;
        for (std::size_t i = 1; i <= upto; ++i) {
            if (!join[i]) {
                if (Made::Kind e = emit(from, runs[i - 1].end); e != Made::made)
                    return e;
                from = runs[i].start;
            }
        }
        // The stretch open at runs[upto]: its full blocks are decided.
        std::int64_t full =
            (runs[upto].end - from) / static_cast<std::int64_t>(limit) * static_cast<std::int64_t>(limit);
        if (Made::Kind e = emit(from, from + full); e != Made::made)
            return e;
        stretch = from + full;
        if (stretch > base) {
            auto drop = static_cast<std::size_t>(stretch - base);
            mod.erase(mod.begin(), mod.begin() + static_cast<std::ptrdiff_t>(drop));
            if (undo)
                orig.erase(orig.begin(), orig.begin() + static_cast<std::ptrdiff_t>(drop));
            base = stretch;
        }
        runs.erase(runs.begin(), runs.begin() + static_cast<std::ptrdiff_t>(upto));
        std::fill(std::begin(runs.front().back), std::end(runs.front().back), Back{});
        return Made::made;
    }

    // Writes out what is decided, while the search goes on: the earliest
    // run from which every live state descends. When the window grows
    // past a few blocks without that, the cheapest state is taken.
    //
    // A walk back costs the window's length. The states may meet far
    // back (a table of offsets, a run of joins as long as a block), so
    // that a walk decides little: the next walk then waits for the window
    // to double, and each run is walked a bounded number of times. Only
    // a window past its ceiling (two blocks of the format, or sixteen
    // thousand runs) is walked at once, and chosen in when a walk cannot
    // bring it back: memory stays bounded too.
    Made::Kind settle_decided()
    {
        bool over = mod.size() > 2 * limit || runs.size() >= 16000;
        auto ceiling = [&] { return mod.size() > 2 * std::max<std::uint64_t>(limit, 0xFFFF) || runs.size() >= 16000; };
        if (runs.size() < next_try && !ceiling())
            return Made::made;
        int at[max_states] = {};
        int count = live;
        for (int k = 0; k < live; ++k)
            at[k] = k;
        bool forced = over;
        for (std::size_t i = runs.size(); i-- > 1;) {
            for (int k = 0; k < count; ++k)
                at[k] = runs[i].back[at[k]].from;
            if (std::all_of(at, at + count, [&](int s) { return s == at[0]; })) {
                Made::Kind e = settle(i - 1, at[0]);
                next_try = std::max<std::size_t>(64, 2 * runs.size());
                if (e != Made::made || !ceiling())
                    return e;
                forced = true; // decided too little to bring the window back: choose
                break;
            }
        }
        if (forced) {
            // Pathological: keep the cheapest state only.
            const int cheapest = cheapest_state();
            std::size_t last = runs.size() - 1;
            Made::Kind e = settle(last, cheapest);
            states[0] = states[cheapest];
            live = 1;
            runs.front().back[0] = Back{};
            return e;
        }
        next_try = runs.size() * 2;
        return Made::made;
    }

    // The search ends (a long gap, or the end of the files): the
    // cheapest state is taken and everything written out.
    Made::Kind finish()
    {
        if (runs.empty())
            return Made::made;
        const int cheapest = cheapest_state();
        Made::Kind e = settle(runs.size() - 1, cheapest);
        if (e == Made::made)
            e = emit(stretch, runs.front().end);
        runs.clear();
        mod.clear();
        orig.clear();
        live = 0;
        next_try = 64;
        return e;
    }
};

// Where the scan of the two files stands: the run of changed bytes being
// read, and the unchanged bytes since the last one.
struct Scan {
    Maker &w;
    const std::size_t limit;
    const bool undo;
    std::int64_t pos = 0;
    bool in_run = false;
    std::int64_t run_start = 0, run_gap = -1, gap = 0;

    // The rest of a run from a[i], b[i] (na and nb bytes of the chunk
    // read), in this chunk and this piece, at once; i ends where it does.
    Made::Kind go_on(const std::vector<unsigned char> &a, const std::vector<unsigned char> &b, std::size_t &i,
                     std::size_t na, std::size_t nb)
    {
        auto room = static_cast<std::size_t>(static_cast<std::int64_t>(limit) - (pos - run_start));
        const std::size_t stop = std::min(nb, i + room);
        std::size_t j = first_same(a.data(), b.data(), i, std::min(stop, na));
        if (j >= na)
            j = stop; // every byte past ORIGINAL's end is a change
        w.mod.insert(w.mod.end(), b.begin() + static_cast<std::ptrdiff_t>(i),
                     b.begin() + static_cast<std::ptrdiff_t>(j));
        if (undo) { // the original bytes only for an undo patch
            std::size_t k = std::max(i, std::min(j, na));
            w.orig.insert(w.orig.end(), a.begin() + static_cast<std::ptrdiff_t>(i),
                          a.begin() + static_cast<std::ptrdiff_t>(k));
            w.orig.resize(w.orig.size() + (j - k), 0); // past the old end
        }
        pos += static_cast<std::int64_t>(j - i);
        i = j;
        if (pos - run_start == static_cast<std::int64_t>(limit)) {
            // A long run goes in pieces of a block, joined across no
            // gap: the same choices, and the memory bounded.
            w.add(run_start, pos, run_gap);
            if (Made::Kind k = w.settle_decided(); k != Made::made)
                return k;
            run_start = pos;
            run_gap = 0;
        }
        if (i < nb && i < na && a[i] == b[i]) {
            if (pos > run_start) {
                w.add(run_start, pos, run_gap);
                if (Made::Kind k = w.settle_decided(); k != Made::made)
                    return k;
            }
            in_run = false;
            gap = 0;
        }
        return Made::made; // at the chunk's end, the run may go on in the next
    }
};

} // namespace

Made make(std::FILE *original, std::FILE *modified, std::FILE *patchf, std::FILE *undo, std::size_t limit)
{
    if (limit == 0 || limit > 0xFFFF) { // a len is 16 bits
        Made refused;
        refused.kind = Made::bad_limit;
        return refused;
    }
    Maker w(patchf, undo, limit);
    std::vector<unsigned char> a(chunk), b(chunk);
    Scan scan{w, limit, undo != nullptr};
    std::int64_t &pos = scan.pos, &run_start = scan.run_start, &run_gap = scan.run_gap, &gap = scan.gap;
    bool &in_run = scan.in_run;

    auto fail = [&](Made::Kind kind) {
        w.stats.kind = kind;
        if (kind != Made::too_far)
            w.stats.at = pos;
        return w.stats;
    };
    unsigned char gap_mod[patch::header_size], gap_orig[patch::header_size];
    for (;;) {
        std::size_t na = std::fread(a.data(), 1, chunk, original);
        if (std::ferror(original))
            return fail(Made::read_original);
        std::size_t nb = std::fread(b.data(), 1, chunk, modified);
        if (std::ferror(modified))
            return fail(Made::read_modified);
        patch::add(w.stats.original, a.data(), na);
        patch::add(w.stats.modified, b.data(), nb);
        if (na > nb) {
            pos += static_cast<std::int64_t>(nb);
            return fail(Made::shorter);
        }
        if (undo && nb > na) {
            pos += static_cast<std::int64_t>(na);
            return fail(Made::undo_longer);
        }
        const std::size_t common = std::min(na, nb);
        for (std::size_t i = 0; i < nb;) {
            if (in_run) {
                if (Made::Kind k = scan.go_on(a, b, i, na, nb); k != Made::made)
                    return fail(k);
                continue;
            }
            // Unchanged bytes.
            std::size_t j = first_different(a.data(), b.data(), i, common);
            if (!w.runs.empty()) {
                // Within a search, the gap's bytes are kept while it is
                // short enough to be joined; a header's length ends it.
                for (std::size_t k = i; k < j && gap < static_cast<std::int64_t>(patch::header_size); ++k, ++gap) {
                    gap_mod[gap] = b[k];
                    gap_orig[gap] = a[k];
                }
                if (gap >= static_cast<std::int64_t>(patch::header_size))
                    if (Made::Kind k = w.finish(); k != Made::made)
                        return fail(k);
            }
            pos += static_cast<std::int64_t>(j - i);
            i = j;
            if (i == nb)
                break;
            // A changed byte: a run starts.
            if (w.runs.empty()) {
                w.base = w.stretch = pos;
                run_gap = -1;
            } else {
                w.mod.insert(w.mod.end(), gap_mod, gap_mod + gap);
                if (undo)
                    w.orig.insert(w.orig.end(), gap_orig, gap_orig + gap);
                run_gap = gap;
            }
            in_run = true;
            run_start = pos;
        }
        if (nb < chunk)
            break; // MODIFIED has ended, and ORIGINAL with it
    }
    if (in_run && pos > run_start)
        w.add(run_start, pos, run_gap);
    if (Made::Kind k = w.finish(); k != Made::made)
        return fail(k);
    if (!w.pout.drain())
        return fail(Made::write_patch);
    if (undo && !w.uout.drain())
        return fail(Made::write_undo);
    return w.stats;
}
