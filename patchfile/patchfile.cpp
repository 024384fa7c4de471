#include "patchfile.h"

#include "platform.h"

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

bool write_block(std::FILE *f, const Block &block, const unsigned char *data)
{
    // The header a byte at a time: a call to fwrite costs more than six.
    unsigned char head[header_size];
    encode(block, head);
    for (unsigned char h : head)
        if (plat::putb(h, f) == EOF)
            return false;
    return std::fwrite(data, 1, block.len, f) == block.len;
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

Loop apply(std::FILE *inp, std::FILE *outp, std::int64_t size)
{
    Reader rd{inp};
    while (rd.end < size) {
        switch (rd.header()) {
        case Reader::block:
            break;
        case Reader::done: // the end, or a tail too short to be a block
            return size == INT64_MAX || rd.end - rd.tail >= size ? Loop::done : Loop::cut_short;
        default:
            return Loop::read_error;
        }
        if (rd.end + rd.data.block.len > size)
            return Loop::cut_short; // a block the study did not count
        if (plat::seek_to(outp, rd.data.block.offset) != 0)
            return Loop::write_error;
        switch (rd.data_bytes([outp](int c) { return plat::putb(c, outp) != EOF; })) {
        case Reader::block:
            break;
        case Reader::stopped:
            return Loop::write_error;
        case Reader::read_error:
            return Loop::read_error;
        default:
            return Loop::cut_short;
        }
    }
    return Loop::done;
}

} // namespace patch
