#include "patchfile.h"

#include "checked.h"
#include "console.h"
#include "files.h"

#include <algorithm>
#include <cstring>
#include <type_traits>

namespace patch {

void decode(Data &data)
{
    const unsigned char *b = data.byte;
    std::uint32_t u = static_cast<std::uint32_t>(b[0]) | static_cast<std::uint32_t>(b[1]) << 8 |
                      static_cast<std::uint32_t>(b[2]) << 16 | static_cast<std::uint32_t>(b[3]) << 24;
    data.block.offset = static_cast<std::int32_t>(u); // two's complement, as stored
    data.block.len = static_cast<std::uint16_t>(b[4] | b[5] << 8);
}

void encode(const Block &block, unsigned char byte[header_size])
{
    auto u = static_cast<std::uint32_t>(block.offset);
    for (int i = 0; i < 4; ++i)
        byte[i] = static_cast<unsigned char>(u >> (8 * i));
    byte[4] = static_cast<unsigned char>(block.len);
    byte[5] = static_cast<unsigned char>(block.len >> 8);
}

Reader::Next Reader::header()
{
    at = end;
    int n = 0;
    for (std::uint16_t i = 0; i < header_size; ++i) {
        int c = plat::getb(inp);
        if (c == EOF)
            break;
        data.byte[i] = static_cast<unsigned char>(c);
        ++n;
    }
    end += n;
    if (std::ferror(inp))
        return read_error;
    if (n < header_size) {
        tail = n;
        return done;
    }
    decode(data);
    return block;
}

Reader::Next Reader::data_part(unsigned char *dst, std::size_t n, std::size_t &got)
{
    got = std::fread(dst, 1, n, inp);
    end += static_cast<std::int64_t>(got);
    if (got == n)
        return block;
    return std::ferror(inp) ? read_error : cut_short;
}

Study study(std::FILE *inp, const EachBlock &each)
{
    Study r;
    // A buffer at a time, not a byte: a million blocks in milliseconds;
    // on DOS, half its 8 KiB stack, where each call costs what going
    // through a KiB a byte at a time would.
    unsigned char buf[plat::small_memory ? 4096 : 1 << 15];
    std::size_t have = 0, i = 0; // bytes in buf, and the next one to look at
    // From inp so far; a DOS file's size fits 32 bits, and the DOS code
    // is smaller without 64-bit sums.
    std::conditional_t<plat::small_memory, std::uint32_t, std::int64_t> read = 0;
    // Whether a byte is in hand, read when buf is used up.
    auto more = [&] {
        if (i == have) {
            i = 0;
            have = std::fread(buf, 1, sizeof buf, inp);
            read += static_cast<decltype(read)>(have);
        }
        return i < have;
    };
    // The position in inp of buf[i].
    auto pos = [&] { return static_cast<std::int64_t>(read - static_cast<decltype(read)>(have - i)); };
    for (;;) {
        r.at = pos();
        Data d;
        int k = 0;
        for (; k < header_size && more(); ++k)
            d.byte[k] = buf[i++];
        r.end = pos();
        if (k < header_size) {
            if (std::ferror(inp))
                r.damage = Damage::read_error;
            else
                r.tail = k;
            return r;
        }
        decode(d);
        if (each)
            each(d.block, r.at);
        ++r.blocks;
        if (d.block.offset < 0) {
            r.damage = Damage::negative_offset;
            r.block = d.block;
            return r;
        }
        for (std::size_t data = d.block.len; data > 0;) {
            if (!more()) {
                r.end = pos();
                r.damage = std::ferror(inp) ? Damage::read_error : Damage::cut_short;
                r.block = d.block;
                return r;
            }
            const std::size_t n = std::min(data, have - i);
            i += n;
            data -= n;
        }
    }
}

namespace {

// One window in hand at a time; the programs apply one patch at a time.
unsigned char window_bytes[window_size];

// The part of the target that the blocks in hand fall in.
struct Window {
    std::FILE *outp;
    std::int64_t base = -1;      // the file position of byte[0]; -1: none in hand
    std::int64_t lo = 0, hi = 0; // what the blocks changed, from base
    unsigned char *byte;

    bool holds(std::int64_t pos) const { return base >= 0 && pos >= base && pos < base + window_size; }

    // Takes the window from pos: the target's bytes, and zeros past its
    // end, which a write there leaves in between.
    Loop load(std::int64_t pos)
    {
        if (std::fflush(outp) != 0)
            return Loop::write_error;
        std::int64_t k = plat::read_at(outp, pos, byte, window_size);
        if (k < 0)
            return Loop::target_read_error;
        std::memset(byte + k, 0, static_cast<std::size_t>(window_size - k));
        plat::progressed(window_size);
        base = pos;
        lo = window_size;
        hi = 0;
        return Loop::done;
    }

    // Writes back what the blocks changed, and lets the window go.
    // (An unbuffered stream's fwrite may count bytes that its file
    // refused: its error mark tells.)
    bool put()
    {
        KIT_ASSERT(hi <= lo || (lo >= 0 && hi <= window_size),
                   "the window bounds: what is written back lies in the window");
        auto n = static_cast<std::size_t>(hi - lo);
        bool ok = hi <= lo || (plat::seek_to(outp, base + lo) == 0 && std::fwrite(byte + lo, 1, n, outp) == n &&
                               !std::ferror(outp));
        base = -1;
        return ok;
    }

    // Puts a block's len bytes from offset on, a window's part at a time:
    // one that runs past the window in hand goes on in the next, so that a
    // window may be shorter than the longest block. fill(dst, n, got)
    // writes the block's next n bytes at dst, got of them before a
    // failure, which it returns; what it gave goes in.
    template <class Fill> Loop place(std::int64_t offset, std::uint16_t len, Fill &&fill)
    {
        for (std::int64_t pos = offset, end = offset + len; pos < end;) {
            if (!holds(pos)) {
                if (base >= 0 && !put())
                    return Loop::write_error;
                if (Loop l = load(pos); l != Loop::done)
                    return l;
            }
            const std::int64_t at = pos - base;
            const auto n = static_cast<std::size_t>(std::min(end - pos, window_size - at));
            KIT_ASSERT(at >= 0 && at + static_cast<std::int64_t>(n) <= window_size,
                       "the window bounds: a block's part lies in the window in hand");
            std::size_t got = 0;
            const Loop r = fill(byte + at, n, got);
            KIT_ASSERT(got <= n, "the window bounds: no more given than asked for");
            if (got > 0) {
                lo = std::min(lo, at);
                hi = std::max(hi, at + static_cast<std::int64_t>(got));
            }
            if (r != Loop::done)
                return r;
            pos += static_cast<std::int64_t>(n);
        }
        return Loop::done;
    }
};

// Reads the next block's header that the loop may apply; false at the
// end (r: done) or on a failure (r: why).
bool next(Reader &rd, std::int64_t size, Loop &r)
{
    r = Loop::done;
    if (rd.end >= size)
        return false;
    switch (rd.header()) {
    case Reader::block:
        break;
    case Reader::done: // the end, or a tail too short to be a block
        r = size == INT64_MAX || rd.end - rd.tail >= size ? Loop::done : Loop::cut_short;
        return false;
    default:
        r = Loop::read_error;
        return false;
    }
    if (rd.end + rd.data.block.len > size)
        r = Loop::cut_short; // a block the study did not count
    else if (rd.data.block.offset < 0)
        r = Loop::write_error; // names no position: never written somewhere else instead
    return r == Loop::done;
}

Loop data_failure(Reader::Next n) { return n == Reader::read_error ? Loop::read_error : Loop::cut_short; }

Loop blocks(Reader &rd, Window &w, std::int64_t size)
{
    Loop r;
    while (next(rd, size, r)) {
        const Block b = rd.data.block;
        Loop l = w.place(b.offset, b.len, [&rd](unsigned char *dst, std::size_t n, std::size_t &got) {
            Reader::Next k = rd.data_part(dst, n, got);
            return k == Reader::block ? Loop::done : data_failure(k);
        });
        if (l != Loop::done)
            return l;
    }
    return r;
}

// The patch file's bytes from base on, as far as they were read at once.
struct Held {
    std::int64_t base = 0;
    std::vector<unsigned char> bytes;

    bool has(std::int64_t from, std::int64_t n) const
    {
        return from >= base && from + n <= base + static_cast<std::int64_t>(bytes.size());
    }
};

// A block's data into place; the common short block without a call.
void copy(unsigned char *dst, const unsigned char *src, std::uint16_t n)
{
    if (n <= 8)
        for (std::uint16_t j = 0; j < n; ++j)
            dst[j] = src[j];
    else
        std::memcpy(dst, src, n);
}

static_assert(plat::small_memory || window_size >= 65535, "a block lies in two windows at most");

// The window of the target that holds pos, by the index's division.
std::int64_t window_of(std::int64_t pos) { return pos / window_size; }

// The entries of the run in hand, a window at a time: each window that
// they fall in read once and written back once, the entries within it in
// the patch's order, so that a later block over an earlier one wins
// (O1); their data from held where it holds them, else read from inp by
// position.
Loop blocks_in_order(std::FILE *inp, const Held &held, Window &w, const Order &o, std::int64_t size)
{
    for (const Order::Entry &e : o.entries) {
        if (e.from + e.len > size)
            return Loop::changed; // a block the study did not count
        const std::int64_t base = window_of(e.offset) * window_size;
        KIT_ASSERT(e.offset + e.len <= base + window_size, "O1, each entry within its window");
        if (w.base != base) {
            if (w.base >= 0 && !w.put())
                return Loop::write_error;
            if (Loop l = w.load(base); l != Loop::done)
                return l;
        }
        const std::int64_t at = e.offset - base;
        std::int64_t k = e.len;
        if (held.has(e.from, k))
            copy(w.byte + at, held.bytes.data() + (e.from - held.base), e.len);
        else
            k = plat::read_at(inp, e.from, w.byte + at, e.len);
        if (k != e.len) {
            w.base = -1;                                     // the window in hand goes unwritten: its bytes stay old
            return k < 0 ? Loop::read_error : Loop::changed; // short: the file shrank after the study
        }
        w.lo = std::min(w.lo, at);
        w.hi = std::max(w.hi, at + k);
    }
    return Loop::done;
}

// Each header of the next run, from at on: up to index_at_most blocks,
// no more than the study counted (counted: so far), each from held when
// it holds the whole block, and while held holds them no further than it
// does; take(from, block) gets each block that has data, with the place
// of its data. False when the headers are not those the study counted,
// or could not be read, with r why (O2).
template <class Take>
bool each_header(std::FILE *inp, const Held &held, std::int64_t size, const Order &o, std::int64_t &at,
                 std::uint64_t &counted, Loop &r, Take &&take)
{
    r = Loop::changed;
    for (std::size_t taken = 0; at < size && counted < o.blocks && taken < o.index_at_most; ++taken) {
        Data d;
        if (held.has(at, header_size)) {
            std::memcpy(d.byte, held.bytes.data() + (at - held.base), header_size);
        } else if (!held.bytes.empty() && taken > 0) {
            break; // the next run reads on from here
        } else if (std::int64_t got = plat::read_at(inp, at, d.byte, header_size); got != header_size) {
            if (got < 0)
                r = Loop::read_error;
            return false; // short: the file shrank after the study
        }
        decode(d);
        if (d.block.offset < 0 || at + header_size + d.block.len > size)
            return false;
        if (!held.bytes.empty() && taken > 0 && !held.has(at, header_size + d.block.len))
            break;
        if (d.block.len > 0)
            take(at + header_size, d.block);
        at += header_size + d.block.len;
        ++counted;
    }
    if ((at >= size || counted >= o.blocks) && (at != size || counted != o.blocks))
        return false;
    r = Loop::done;
    return true;
}

// A block's pieces, one in each window it falls in (two at most).
template <class Piece> void pieces(std::int64_t from, const Block &b, Piece &&piece)
{
    const std::int64_t start = b.offset, end = start + b.len, cut = (window_of(start) + 1) * window_size;
    if (end <= cut) {
        piece(Order::Entry{from, static_cast<std::uint32_t>(start), b.len});
        return;
    }
    piece(Order::Entry{from, static_cast<std::uint32_t>(start), static_cast<std::uint16_t>(cut - start)});
    piece(Order::Entry{from + (cut - start), static_cast<std::uint32_t>(cut), static_cast<std::uint16_t>(end - cut)});
}

// The index of the next run: its blocks' pieces grouped by window, in the
// patch's order within each (O1), by counting them a window in one pass
// over the headers and placing them in a second. A second pass that
// meets other headers (the file read by place, and changed between) is
// a change (O2).
bool index(std::FILE *inp, const Held &held, std::int64_t size, Order &o, std::int64_t &at, std::uint64_t &counted,
           Loop &r)
{
    o.entries.clear();
    std::vector<std::uint32_t> first; // of each window's entries, and past the last
    std::int64_t at_end = at;
    std::uint64_t counted_end = counted;
    if (!each_header(inp, held, size, o, at_end, counted_end, r, [&](std::int64_t from, const Block &b) {
            pieces(from, b, [&](const Order::Entry &e) {
                auto k = static_cast<std::size_t>(window_of(e.offset));
                if (k + 1 >= first.size())
                    first.resize(k + 2, 0);
                ++first[k + 1];
            });
        }))
        return false;
    for (std::size_t k = 1; k < first.size(); ++k)
        first[k] += first[k - 1];
    o.entries.resize(first.empty() ? 0 : first.back());
    std::vector<std::uint32_t> next(first);
    bool same = true;
    if (!each_header(inp, held, size, o, at, counted, r, [&](std::int64_t from, const Block &b) {
            pieces(from, b, [&](const Order::Entry &e) {
                auto k = static_cast<std::size_t>(window_of(e.offset));
                if (k + 1 < first.size() && next[k] < first[k + 1])
                    o.entries[next[k]++] = e;
                else
                    same = false;
            });
        }))
        return false;
    for (std::size_t k = 0; k + 1 < first.size(); ++k)
        same = same && next[k] == first[k + 1];
    if (!same || at != at_end || counted != counted_end) {
        r = Loop::changed;
        return false;
    }
    KIT_ASSERT(o.entries.size() <= 2 * o.index_at_most, "O2, a run of the index bounded");
    return true;
}

} // namespace

EachBlock Order::learn()
{
    return [this](const Block &b, std::int64_t) {
        if (blocks > 0 && b.offset < last)
            sorted_already = false;
        last = b.offset;
        if (!plat::small_memory && b.len > 0) { // no image there
            low = std::min(low, std::int64_t{b.offset});
            high = std::max(high, std::int64_t{b.offset} + b.len);
        }
        ++blocks;
    };
}

void Order::settle() { usable = !plat::small_memory && !sorted_already && blocks > 1; }

namespace {

// O3: the patch's own order over an image of the bytes its blocks span,
// the patch file held whole; then each window of the image that a block
// changed written back once, from the first byte changed to the last.
// Nothing is written until every header was read as the study counted it.
Loop apply_image(std::FILE *inp, std::FILE *outp, std::int64_t size, Order &o)
{
    Held held;
    held.bytes.resize(static_cast<std::size_t>(size));
    std::int64_t got = plat::read_at(inp, 0, held.bytes.data(), held.bytes.size());
    if (got < 0)
        return Loop::read_error;
    if (got != size)
        return Loop::changed; // the file shrank after the study
    const std::int64_t span = o.high - o.low;
    std::vector<unsigned char> image(static_cast<std::size_t>(span));
    if (std::fflush(outp) != 0)
        return Loop::write_error;
    std::int64_t k = plat::read_at(outp, o.low, image.data(), image.size());
    if (k < 0)
        return Loop::target_read_error;
    std::memset(image.data() + k, 0, static_cast<std::size_t>(span - k)); // zeros past the end, as a write leaves
    plat::progressed(static_cast<std::uint64_t>(span));
    struct Changed {
        std::int64_t lo = window_size, hi = 0;
    };
    std::vector<Changed> changed(static_cast<std::size_t>(span / window_size + 1));
    auto mark = [&](std::int64_t from, std::int64_t to) { // image positions
        Changed &c = changed[static_cast<std::size_t>(from / window_size)];
        c.lo = std::min(c.lo, from % window_size);
        c.hi = std::max(c.hi, (to - 1) % window_size + 1);
    };
    std::int64_t at = 0;
    std::uint64_t counted = 0;
    for (; at + header_size <= size && counted < o.blocks; ++counted) {
        Data d;
        std::memcpy(d.byte, held.bytes.data() + at, header_size);
        decode(d);
        const std::int64_t from = std::int64_t{d.block.offset} - o.low, to = from + d.block.len;
        if (at + header_size + d.block.len > size || (d.block.len > 0 && (from < 0 || to > span)))
            return Loop::changed; // not the blocks the study counted
        copy(image.data() + from, held.bytes.data() + at + header_size, d.block.len);
        if (d.block.len > 0) {
            const std::int64_t cut = (from / window_size + 1) * window_size;
            mark(from, std::min(to, cut));
            if (to > cut)
                mark(cut, to);
        }
        at += header_size + d.block.len;
    }
    if (at != size || counted != o.blocks)
        return Loop::changed;
    // From here on the target is written: every header was as counted.
    KIT_ASSERT(at == size && counted == o.blocks, "O3, nothing written before every header is read as counted");
    for (std::size_t w = 0; w < changed.size(); ++w) {
        const Changed &c = changed[w];
        if (c.hi <= c.lo)
            continue;
        const std::int64_t from = static_cast<std::int64_t>(w) * window_size + c.lo;
        const auto n = static_cast<std::size_t>(c.hi - c.lo);
        KIT_ASSERT(from + static_cast<std::int64_t>(n) <= span, "O3, each write within the image");
        if (plat::seek_to(outp, o.low + from) != 0 || std::fwrite(image.data() + from, 1, n, outp) != n ||
            std::ferror(outp))
            return Loop::write_error;
    }
    return Loop::done;
}

} // namespace

Loop apply(std::FILE *inp, std::FILE *outp, std::int64_t size, Order &order)
{
    if (plat::small_memory || !order.usable) // small memory: no index, and none of its code
        return apply(inp, outp, size);
    order.runs = 0;
    if (order.low < order.high && // blocks with bytes to write: else low and high were never learnt
        order.high - order.low <= static_cast<std::int64_t>(order.image_at_most) &&
        size <= static_cast<std::int64_t>(order.hold_at_most))
        return apply_image(inp, outp, size, order);
    Window w{outp, -1, 0, 0, window_bytes};
    Held held;
    std::int64_t at = 0;
    std::uint64_t counted = 0;
    Loop r = Loop::done;
    while (r == Loop::done && (at < size || counted < order.blocks)) {
        // Up to hold_at_most bytes of the patch file from the run's first
        // block on are read at once, rather than a read a block (O2).
        if (order.hold_at_most > 0 && !held.has(at, std::min<std::int64_t>(size - at, header_size + 65535))) {
            held.base = at;
            held.bytes.resize(
                static_cast<std::size_t>(std::min(size - at, static_cast<std::int64_t>(order.hold_at_most))));
            std::int64_t got = plat::read_at(inp, at, held.bytes.data(), held.bytes.size());
            if (got < 0)
                return Loop::read_error;
            if (got != static_cast<std::int64_t>(held.bytes.size()))
                return Loop::changed; // the file shrank after the study
        }
        if (!index(inp, held, size, order, at, counted, r))
            break;
        ++order.runs;
        r = blocks_in_order(inp, held, w, order, size);
    }
    if (w.base >= 0 && !w.put() && r == Loop::done)
        r = Loop::write_error;
    return r;
}

Loop apply(std::FILE *inp, std::FILE *outp, std::int64_t size)
{
    Reader rd{inp};
    Window w{outp, -1, 0, 0, window_bytes};
    Loop r = blocks(rd, w, size);
    // What was read goes in even after a failure: each byte of it is new,
    // and the next run finishes the rest.
    if (w.base >= 0 && !w.put() && r == Loop::done)
        r = Loop::write_error;
    return r;
}

namespace {

// Reads past n bytes of the current block's data.
Loop skip(Reader &rd, std::int64_t n)
{
    unsigned char scratch[256];
    while (n > 0) {
        const std::size_t k = n < std::int64_t{sizeof scratch} ? static_cast<std::size_t>(n) : sizeof scratch;
        std::size_t got = 0;
        if (Reader::Next x = rd.data_part(scratch, k, got); x != Reader::block)
            return data_failure(x);
        n -= static_cast<std::int64_t>(k);
    }
    return Loop::done;
}

// Each block of inp's first size bytes, from the start: take(block, rd)
// reads its data, all of it, and says how that went.
template <class Take> Loop over_blocks(std::FILE *inp, std::int64_t size, Take &&take)
{
    if (plat::seek_to(inp, 0) != 0)
        return Loop::read_error;
    Reader rd{inp};
    Loop r;
    while (next(rd, size, r))
        if (Loop l = take(rd.data.block, rd); l != Loop::done)
            return l;
    return r;
}

// The result's n bytes from pos before any block is applied: the
// target's, and zeros past its end (what a write there leaves in
// between); false when the target cannot be read.
bool unpatched(std::FILE *target, std::int64_t target_size, std::int64_t pos, unsigned char *buf, std::size_t n)
{
    std::int64_t k = 0;
    if (pos < target_size) {
        k = plat::read_at(target, pos, buf,
                          static_cast<std::size_t>(std::min(static_cast<std::int64_t>(n), target_size - pos)));
        if (k < 0)
            return false;
    }
    std::memset(buf + k, 0, n - static_cast<std::size_t>(k));
    return true;
}

// The sum of the result when its blocks come in the order of their
// offsets, none over another (as mkpatch writes them): the target and the
// patch each read once, side by side, in window_bytes.
Loop sum_in_order(std::FILE *inp, std::FILE *target, std::int64_t target_size, std::int64_t result, std::int64_t size,
                  Sum &s)
{
    std::int64_t pos = 0;
    // The result's bytes from pos to end that no block holds: the target's,
    // and zeros past its end.
    auto kept = [&](std::int64_t end) {
        while (pos < end) {
            const auto n = static_cast<std::size_t>(std::min(end - pos, window_size));
            if (!unpatched(target, target_size, pos, window_bytes, n))
                return Loop::target_read_error;
            add(s, window_bytes, n);
            pos += static_cast<std::int64_t>(n);
        }
        return Loop::done;
    };
    Loop r = over_blocks(inp, size, [&](const Block &b, Reader &rd) {
        if (b.len == 0)
            return Loop::done;
        if (Loop l = kept(b.offset); l != Loop::done)
            return l;
        for (std::int64_t done = 0; done < b.len;) {
            const auto n = static_cast<std::size_t>(std::min(b.len - done, window_size));
            std::size_t got = 0;
            if (Reader::Next x = rd.data_part(window_bytes, n, got); x != Reader::block)
                return data_failure(x);
            add(s, window_bytes, n);
            done += static_cast<std::int64_t>(n);
        }
        pos = std::int64_t{b.offset} + b.len;
        return Loop::done;
    });
    return r != Loop::done ? r : kept(result);
}

} // namespace

Loop sum_applied(std::FILE *inp, std::FILE *target, std::int64_t target_size, std::int64_t limit, std::int64_t size,
                 Sum &s)
{
    std::int64_t result = target_size, last_end = 0;
    bool in_order = true; // each block at or past the end of the one before
    Loop r = over_blocks(inp, size, [&](const Block &b, Reader &rd) {
        const std::int64_t end = std::int64_t{b.offset} + b.len;
        if (b.len > 0 && end > limit)
            return Loop::write_error;
        if (b.len > 0) {
            result = std::max(result, end);
            in_order = in_order && b.offset >= last_end;
            last_end = end;
        }
        return skip(rd, b.len);
    });
    if (r != Loop::done)
        return r;
    if (in_order)
        return sum_in_order(inp, target, target_size, result, size, s);
    // S1: blocks out of order or over each other: in small memory a
    // window at a time, the patch read once for each; elsewhere the
    // whole result at once (limit bounds it).
    std::vector<unsigned char> whole;
    unsigned char *buf = window_bytes;
    std::int64_t window = window_size;
    if (!plat::small_memory) {
        whole.resize(static_cast<std::size_t>(result));
        buf = whole.data();
        window = result;
    }
    for (std::int64_t base = 0; base < result; base += window) {
        const std::int64_t n = std::min(window, result - base);
        if (!unpatched(target, target_size, base, buf, static_cast<std::size_t>(n)))
            return Loop::target_read_error;
        r = over_blocks(inp, size, [&](const Block &b, Reader &rd) {
            const std::int64_t from = std::max(std::int64_t{b.offset}, base);
            const std::int64_t to = std::min(std::int64_t{b.offset} + b.len, base + n);
            if (from >= to)
                return skip(rd, b.len);
            if (Loop l = skip(rd, from - b.offset); l != Loop::done)
                return l;
            std::size_t got = 0;
            if (Reader::Next x = rd.data_part(buf + (from - base), static_cast<std::size_t>(to - from), got);
                x != Reader::block)
                return data_failure(x);
            return skip(rd, std::int64_t{b.offset} + b.len - to);
        });
        if (r != Loop::done)
            return r;
        add(s, buf, static_cast<std::size_t>(n));
    }
    return Loop::done;
}

} // namespace patch
