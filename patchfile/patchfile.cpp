#include "patchfile.h"

#include "platform.h"

#include <algorithm>
#include <cassert>
#include <cstring>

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
    Reader rd{inp};
    for (;;) {
        Reader::Next n = rd.header();
        r.at = rd.at;
        r.end = rd.end;
        if (n == Reader::read_error) {
            r.damage = Damage::read_error;
            return r;
        }
        if (n == Reader::done) {
            r.tail = rd.tail;
            return r;
        }
        if (each)
            each(rd.data.block, rd.at);
        if (rd.data.block.offset < 0) {
            r.damage = Damage::negative_offset;
            r.block = rd.data.block;
            ++r.blocks;
            return r;
        }
        n = rd.data_bytes([](int) { return true; });
        r.end = rd.end;
        if (n != Reader::block) {
            r.damage = n == Reader::read_error ? Damage::read_error : Damage::cut_short;
            r.block = rd.data.block;
            ++r.blocks;
            return r;
        }
        ++r.blocks;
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
            std::size_t got = 0;
            const Loop r = fill(byte + at, n, got);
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

// The entries of the run in hand, a window at a time; their data from
// held where it holds them, else read from inp by position.
Loop blocks_in_order(std::FILE *inp, const Held &held, Window &w, const Order &o, std::int64_t size)
{
    for (const Order::Entry &e : o.entries) {
        if (e.from + e.len > size)
            return Loop::changed; // a block the study did not count
        std::int64_t from = e.from;
        Loop l = w.place(e.offset, e.len, [&](unsigned char *dst, std::size_t n, std::size_t &got) {
            auto k = static_cast<std::int64_t>(n);
            if (held.has(from, k))
                std::memcpy(dst, held.bytes.data() + (from - held.base), n);
            else
                k = plat::read_at(inp, from, dst, n);
            from += k;
            got = n; // the window in hand goes unwritten on a failure: its bytes stay old
            return k == static_cast<std::int64_t>(n) ? Loop::done
                   : k < 0                           ? Loop::read_error
                                                     : Loop::changed; // short: the file shrank after the study
        });
        if (l == Loop::read_error || l == Loop::changed)
            w.base = -1;
        if (l != Loop::done)
            return l;
    }
    return Loop::done;
}

std::int64_t end_of(const Order::Entry &e) { return std::int64_t{e.offset} + e.len; }

// O1: the entries, sorted by offset, made pieces that no later block
// covers: a sweep over the offsets that keeps the blocks over the place
// it has reached, the latest in the patch (the greatest from) on top.
// Pieces of one block that meet are joined again.
void uncover(std::vector<Order::Entry> &e)
{
    std::vector<Order::Entry> out, over;
    auto earlier = [](const Order::Entry &a, const Order::Entry &b) { return a.from < b.from; };
    std::size_t i = 0;
    std::int64_t pos = 0;
    while (i < e.size() || !over.empty()) {
        if (over.empty())
            pos = std::max(pos, std::int64_t{e[i].offset});
        for (; i < e.size() && e[i].offset <= pos; ++i) {
            over.push_back(e[i]);
            std::push_heap(over.begin(), over.end(), earlier);
        }
        while (!over.empty() && end_of(over.front()) <= pos) {
            std::pop_heap(over.begin(), over.end(), earlier);
            over.pop_back();
        }
        if (over.empty())
            continue;
        const Order::Entry &top = over.front();
        std::int64_t stop = end_of(top);
        if (i < e.size())
            stop = std::min(stop, std::int64_t{e[i].offset});
        const std::int64_t from = top.from + (pos - top.offset);
        if (!out.empty() && end_of(out.back()) == pos && out.back().from + out.back().len == from)
            out.back().len = static_cast<std::uint16_t>(out.back().len + (stop - pos)); // one block: fits its len
        else
            out.push_back({from, static_cast<std::uint32_t>(pos), static_cast<std::uint16_t>(stop - pos)});
        pos = stop;
    }
    e.swap(out);
}

// The index of the next run: the headers from at on, up to
// index_at_most blocks and no more than the study counted (the counted
// so far in counted), each from held when it holds the whole block, and
// while held holds them the run ends where it does; sorted by offset,
// none over another (O1). False when the headers are not those the study
// counted, or could not be read, with r why (O2).
bool index(std::FILE *inp, const Held &held, std::int64_t size, Order &o, std::int64_t &at, std::uint64_t &counted,
           Loop &r)
{
    o.entries.clear();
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
            o.entries.push_back({at + header_size, static_cast<std::uint32_t>(d.block.offset), d.block.len});
        at += header_size + d.block.len;
        ++counted;
    }
    if ((at >= size || counted >= o.blocks) && (at != size || counted != o.blocks))
        return false;
    assert(o.entries.size() <= o.index_at_most);
    r = Loop::done;
    auto by_offset = [](const Order::Entry &a, const Order::Entry &b) {
        return a.offset != b.offset ? a.offset < b.offset : a.from < b.from;
    };
    std::sort(o.entries.begin(), o.entries.end(), by_offset);
    for (std::size_t k = 1; k < o.entries.size(); ++k)
        if (o.entries[k].offset < end_of(o.entries[k - 1])) {
            uncover(o.entries);
            break;
        }
#ifndef NDEBUG
    for (std::size_t k = 1; k < o.entries.size(); ++k)
        assert(end_of(o.entries[k - 1]) <= o.entries[k].offset); // O1: none over another
#endif
    return true;
}

} // namespace

EachBlock Order::learn()
{
    return [this](const Block &b, std::int64_t) {
        if (blocks > 0 && b.offset < last)
            sorted_already = false;
        last = b.offset;
        ++blocks;
    };
}

void Order::settle() { usable = !plat::small_memory && !sorted_already && blocks > 1; }

Loop apply(std::FILE *inp, std::FILE *outp, std::int64_t size, Order &order)
{
    if (plat::small_memory || !order.usable) // small memory: no index, and none of its code
        return apply(inp, outp, size);
    Window w{outp, -1, 0, 0, window_bytes};
    Held held;
    std::int64_t at = 0;
    std::uint64_t counted = 0;
    order.runs = 0;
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
