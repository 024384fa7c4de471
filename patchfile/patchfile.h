// The patch file: blocks of a 32-bit signed little-endian offset, a
// 16-bit unsigned length and that many data bytes, back to back, with no
// header or terminator: read, studied, applied and encoded here, for
// install, mkpatch and the fuzz target alike.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <vector>

#include "checkfile.h"
#include "files.h"

namespace patch {

constexpr int header_size = 6;

struct Block {
    std::int32_t offset;
    std::uint16_t len;
};

// The header as read, and the fields decoded from it.
struct Data {
    unsigned char byte[header_size];
    Block block;
};

// Fills data.block from data.byte, independent of host byte order.
void decode(Data &data);

// Inverse of decode, for writers of patch files.
void encode(const Block &block, unsigned char byte[header_size]);

// The one reader of patch files: install's check and block loop and
// mkpatch's listing and checking all read blocks through it.
struct Reader {
    enum Next {
        block,      // a header, or a block's data, was read whole
        done,       // fewer than six bytes were left: the end, or a tail
        read_error, // inp failed
        cut_short,  // inp ended inside a block's data
        stopped,    // the data's receiver refused a byte
    };
    std::FILE *inp;
    Data data{};
    std::int64_t at = 0;  // byte position of the block last begun
    std::int64_t end = 0; // bytes read so far
    int tail = 0;         // at the end: bytes too few for a header, which are ignored

    // Reads the next block's header into data.
    Next header();

    // Reads the next n bytes of the current block's data into dst, got
    // of them before a failure or the end.
    Next data_part(unsigned char *dst, std::size_t n, std::size_t &got);

    // Reads the current block's data, handing each byte to put(c), which
    // returns false to stop.
    template <class Put> Next data_bytes(Put &&put)
    {
        for (std::uint16_t i = 0; i < data.block.len; ++i) {
            int c = plat::getb(inp);
            if (c == EOF)
                return std::ferror(inp) ? read_error : cut_short;
            ++end;
            if (!put(c))
                return stopped;
        }
        return block;
    }
};

enum class Damage {
    none,
    cut_short,       // a block's data runs past the end of the file
    negative_offset, // a block names no position in the target
    read_error,
};

struct Study {
    Damage damage = Damage::none;
    std::uint64_t blocks = 0; // complete blocks; on damage, the damaged one's number (from 1)
    std::int64_t at = 0;      // byte position of the damaged block, or of the ignored tail
    std::int64_t end = 0;     // bytes in the file as far as it was read
    int tail = 0;             // 1 to 5 bytes behind the last block, which are ignored
    Block block{};            // header of the damaged block
};

// Called for each block whose header is complete, with the byte position
// of the block, before its data is looked at.
using EachBlock = std::function<void(const Block &block, std::int64_t at)>;

// Reads inp from its current position to its end and judges it as the
// block loop would meet it, before anything is applied. Stops at the
// first damage.
Study study(std::FILE *inp, const EachBlock &each = {});

enum class Loop {
    done,
    read_error,        // inp failed
    write_error,       // outp refused a seek or a write
    cut_short,         // inp ended inside a block's data, or before size
    target_read_error, // outp's file could not be read between blocks
    changed,           // inp no longer holds the blocks the study counted
};

// Bytes of the target held at once: the longest block fits, but in small
// memory (DOS), where a block runs on from one window into the next.
constexpr std::int64_t window_size = plat::small_memory ? 4096 : 65536;

// The blocks of a patch file in the order of their offsets, so that a
// patch whose blocks come in any order is applied a window at a time,
// each window read once and written once. The study learns only whether
// the blocks are in order already; apply indexes them when they are not.
//
// Invariant O1: the order gives the same bytes as the patch's own order.
// The index groups the blocks by the window of the target they fall in
// (a block across two windows in two pieces), in the patch's order
// within each window: each window is read once and written once, and
// where blocks overlap (a patch may lay one over another) the later
// block still wins.
// Invariant O2: the memory is bounded: the index is built for a run of at
// most max_sorted blocks at a time (a million and more; 16 bytes a
// piece, 32 MiB at most), the runs applied one after another in the
// patch's order, and at most max_held bytes of the patch file are held
// at once (else each header and block is read by its place); a patch
// already in the order of its offsets (as mkpatch writes them) is applied
// in its own order with neither. The index never holds more blocks than
// the study counted, nor reaches past the bytes it counted: a patch file
// changed since (another program writing it) stops the loop as changed
// before a byte of the run in hand is written, which for a patch of one
// run (at most max_sorted blocks and max_held bytes) is before any byte
// is written.
// Invariant O3: a patch whose blocks span at most max_image bytes of the
// target, and whose file may be held whole, is applied with no index:
// in its own order over an image of those bytes, each window of it that
// changed written back once, and only after every header was read as the
// study counted it (so that a changed file writes nothing).
struct Order {
    struct Entry {
        std::int64_t from;    // the data's place in the patch file
        std::uint32_t offset; // in the target: a block's, or its second piece's, past 2^31
        std::uint16_t len;
    };
    // In small memory (DOS), no index: the patch's own order.
    static constexpr std::size_t max_sorted = plat::small_memory ? 0 : std::size_t{1} << 20;
    static constexpr std::size_t max_held = plat::small_memory ? 0 : std::size_t{32} << 20;
    static constexpr std::size_t max_image = plat::small_memory ? 0 : std::size_t{32} << 20;
    std::uint64_t blocks = 0;               // learnt by the study, which keeps nothing else
    std::int32_t last = 0;                  // the offset of the block last learnt
    std::int64_t low = INT64_MAX, high = 0; // the bytes the blocks span, learnt
    bool sorted_already = true;             // the patch's own order is by offset
    bool usable = false;                    // worth applying by offset (an image or the index)
    std::vector<Entry> entries;             // the run in hand, by window
    std::size_t hold_at_most = max_held;    // the tests read each block by its place with 0
    std::size_t index_at_most = max_sorted; // blocks in a run; the tests make runs short
    std::size_t image_at_most = max_image;  // bytes an image spans; the tests take the index with 0
    std::size_t runs = 0;                   // runs of the index applied, for the tests

    // The study's callback that learns each block.
    EachBlock learn();
    // Decides from what was learnt whether to apply by offset.
    void settle();
};

// The block loop: writes the blocks of the first size bytes of inp into
// outp (size: what the study counted, so that a patch file that grows
// meanwhile gets nothing applied unchecked). Blocks that fall in one
// window of the file, in the order they come, are applied to that
// window, read once by its position and written back once from the
// first byte a block changed to the last; a later block over an earlier
// one wins, and the bytes between them go back as they were read. A
// byte is only ever written after it has been read from inp, so a patch
// file that ends early leaves the rest of the target as it was; what
// was read of it goes in, as a byte at a time would have put it. outp
// is a stream that only writes (read_at reads its file); the caller
// flushes and closes it.
Loop apply(std::FILE *inp, std::FILE *outp, std::int64_t size = INT64_MAX);

// The same, in the order of offsets when order is usable: each block's
// data read by its place, so that blocks in any order, over each other
// or not, cost what sorted ones cost. A read that fails or comes short
// stops the loop and lets the window in hand go unwritten, so that a
// failure before the first write leaves the target untouched; the
// windows written before it are whole.
Loop apply(std::FILE *inp, std::FILE *outp, std::int64_t size, Order &order);

// What the target, an open file of target_size bytes, would become,
// as its sum, without a byte written: the blocks of inp's first size
// bytes applied from the start of inp, in their order, over the
// target's bytes and zeros past its end; a block past limit bytes is a
// write_error. For telling whether a target is what a stopped run left.
// Invariant S1: memory is bounded by one window when the blocks come in
// the order of their offsets, none over another (as mkpatch writes
// them), and the target and inp are read once, side by side; otherwise
// by limit, and in small memory (DOS) by one window, inp then read once
// for each window of the result.
Loop sum_applied(std::FILE *inp, std::FILE *target, std::int64_t target_size, std::int64_t limit, std::int64_t size,
                 Sum &s);

} // namespace patch
