/*
 * Walks a patch file block by block: a six-byte little-endian header of offset and length, then
 * that many data bytes. Both walks share read_header and decode; check only reads, while apply
 * writes as it goes, so damage it meets midway leaves the earlier blocks in the target. Running
 * check first finds such damage before anything is written.
 */
#include "patch.h"

#include "platform.h"

namespace patch {

void decode(Data &data)
{
    const unsigned char *b = data.byte;
    // Widened before shifting, since a top byte of 0x80 or more would overflow int. Bytes 34 12 00
    // 00 05 01 give offset 0x1234 and length 0x0105, 261.
    std::uint32_t u = static_cast<std::uint32_t>(b[0]) | static_cast<std::uint32_t>(b[1]) << 8 |
                      static_cast<std::uint32_t>(b[2]) << 16 | static_cast<std::uint32_t>(b[3]) << 24;
    data.block.offset = static_cast<std::int32_t>(u); // two's complement, as stored
    data.block.len = static_cast<std::uint16_t>(b[4] | b[5] << 8);
}

void encode(const Block &block, unsigned char byte[header_size])
{
    // Unsigned, so a negative offset shifts out as the same four bytes that decode reads back.
    auto u = static_cast<std::uint32_t>(block.offset);
    for (int i = 0; i < 4; ++i)
        byte[i] = static_cast<unsigned char>(u >> (8 * i));
    byte[4] = static_cast<unsigned char>(block.len);
    byte[5] = static_cast<unsigned char>(block.len >> 8);
}

namespace {

// Reads a header; returns how many of its bytes were there.
int read_header(std::FILE *inp, Data &data)
{
    int n = 0;
    for (std::uint16_t i = 0; i < header_size; ++i) {
        int c = plat::getb(inp);
        if (c == EOF)
            break;
        data.byte[i] = static_cast<unsigned char>(c);
        ++n;
    }
    // Fewer than header_size means the end or a failed read, which the caller tells apart with
    // ferror; the remaining bytes are then stale and must not be decoded.
    return n;
}

} // namespace

Check check(std::FILE *inp, const EachBlock &each)
{
    Check r;
    Data data{};
    for (;;) {
        int n = read_header(inp, data);
        // Tested before the count, or a failed read would pass for a short tail.
        if (std::ferror(inp)) {
            r.damage = Damage::read_error;
            r.end += n;
            return r;
        }
        if (n < header_size) {
            // A tail of 0 to 5 bytes is not damage. One block of 3 data bytes plus 2 stray bytes
            // ends with at 9, tail 2, end 11.
            r.tail = n;
            r.at = r.end;
            r.end += n;
            return r;
        }
        decode(data);
        r.at = r.end;
        r.end += header_size;
        // Called before the block is judged, so it also sees one with a negative offset or missing
        // data.
        if (each)
            each(data.block, r.at);
        if (data.block.offset < 0) {
            r.damage = Damage::negative_offset;
            r.block = data.block;
            ++r.blocks;
            return r;
        }
        for (std::uint16_t i = 0; i < data.block.len; ++i) {
            if (plat::getb(inp) == EOF) {
                r.damage = std::ferror(inp) ? Damage::read_error : Damage::cut_short;
                r.block = data.block;
                // The damaged block is counted too.
                ++r.blocks;
                return r;
            }
            ++r.end;
        }
        ++r.blocks;
    }
}

Loop apply(std::FILE *inp, std::FILE *outp)
{
    Data data{};
    for (;;) {
        int n = read_header(inp, data);
        if (std::ferror(inp))
            return Loop::read_error;
        if (n < header_size) // the end, or a tail too short to be a block
            return Loop::done;
        decode(data);
        if (plat::seek_to(outp, data.block.offset) != 0)
            return Loop::write_error;
        for (std::uint16_t i = 0; i < data.block.len; ++i) {
            int c = plat::getb(inp);
            if (c == EOF)
                return std::ferror(inp) ? Loop::read_error : Loop::cut_short;
            if (plat::putb(c, outp) == EOF)
                return Loop::write_error;
        }
    }
}

} // namespace patch
