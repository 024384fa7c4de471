// STREAMS.COM: the DOS build's streams and platform layer, run inside
// DOSBox by tests/dos/run.py, in a folder that it prepares: DATA.BIN and
// DATA2.BIN, 20,000 bytes each, byte i being (i * 7) % 251, and a folder
// SUBDIR. Prints a line for each check that fails, then "streams: N
// failed"; the status is the number failed.
#include "streams.h"
#include "console.h"
#include "dos.h"
#include "files.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

int failed = 0;

void put(const char *text) { std::fwrite(text, 1, std::strlen(text), stdout); }

void check(bool ok, const char *what)
{
    if (!ok) {
        ++failed;
        put("FAIL ");
        put(what);
        put("\r\n");
    }
}

int byte_at(long i) { return static_cast<int>((i * 7) % 251); }

// Reads by getc, fread across the buffer's end, and seeks inside the
// buffer and outside it.
void reading()
{
    std::FILE *f = plat::open_read_regular("DATA.BIN");
    check(f != nullptr, "open DATA.BIN");
    if (!f)
        return;
    bool same = true;
    for (long i = 0; i < 300; ++i)
        same = same && plat::getb(f) == byte_at(i);
    check(same, "getc gives the file's bytes");
    static unsigned char buf[5000];
    check(std::fread(buf, 1, sizeof buf, f) == sizeof buf, "fread across buffers");
    same = true;
    for (long i = 0; i < 5000; ++i)
        same = same && buf[i] == byte_at(300 + i);
    check(same, "fread gives the file's bytes");
    check(plat::seek_to(f, 100) == 0 && plat::getb(f) == byte_at(100), "a seek back, out of the buffer");
    check(plat::seek_to(f, 110) == 0 && plat::getb(f) == byte_at(110), "a seek inside the buffer");
    check(plat::seek_to(f, 105) == 0 && plat::getb(f) == byte_at(105), "a seek back inside the buffer");
    long n = 106;
    while (plat::getb(f) != EOF)
        ++n;
    check(n == 20000 && !std::ferror(f), "read to the end");
    check(plat::seek_to(f, 19999) == 0 && plat::getb(f) == byte_at(19999) && plat::getb(f) == EOF,
          "the last byte after the end");
    check(plat::read_at(f, 19990, buf, 100) == 10 && buf[0] == byte_at(19990), "read_at comes short at the end");
    check(std::fclose(f) == 0, "close");
}

// Writes through a stream that also reads by position, past the end too.
void writing()
{
    std::FILE *f = plat::open_update("DATA2.BIN");
    check(f != nullptr, "open DATA2.BIN for update");
    if (!f)
        return;
    unsigned char buf[16];
    check(plat::seek_to(f, 10) == 0 && std::fwrite("hello", 1, 5, f) == 5, "write at 10");
    check(plat::read_at(f, 8, buf, 10) == 10 && buf[0] == byte_at(8) && std::memcmp(buf + 2, "hello", 5) == 0 &&
              buf[7] == byte_at(15),
          "read_at sees what was written");
    check(plat::seek_to(f, 20002) == 0 && std::fwrite("end", 1, 3, f) == 3, "write past the end");
    check(plat::flush_to_disk(f) == 0, "flush to the disk");
    check(plat::close_checked(f) == 0, "checked close");
    f = plat::open_read_regular("DATA2.BIN");
    check(f != nullptr, "open DATA2.BIN again");
    if (!f)
        return;
    static unsigned char all[20010];
    check(std::fread(all, 1, sizeof all, f) == 20005, "the file grew to 20,005 bytes");
    check(std::memcmp(all + 10, "hello", 5) == 0 && all[9] == byte_at(9) && all[15] == byte_at(15) && all[20000] == 0 &&
              all[20001] == 0 && std::memcmp(all + 20002, "end", 3) == 0,
          "every byte where it was written, zeros between");
    std::fclose(f);
}

// What cannot be opened, and why.
void refusals()
{
    errno = 0;
    check(!plat::open_read_regular("NOSUCH.BIN") && errno == ENOENT, "a missing file");
    check(plat::update_refusal("NOSUCH.BIN", ENOENT) == plat::Refusal::missing, "said as missing");
    check(!plat::open_update("SUBDIR") && plat::update_refusal("SUBDIR", errno) == plat::Refusal::not_regular,
          "a folder");
    check(!plat::open_read_regular("NUL") && errno == ENODEV, "a device");
    check(plat::entry_exists("SUBDIR") && plat::entry_exists("DATA.BIN") && !plat::entry_exists("NOSUCH.BIN"),
          "what exists");
    check(plat::same_file(plat::file_id(std::string("SUBDIR")), plat::file_id(std::string("subdir\\."))),
          "one folder under two names");
    check(!plat::same_file(plat::file_id(std::string("SUBDIR")), plat::file_id(std::string("DATA.BIN"))), "two files");
}

// The heap and the formatting, as the cores use them.
void memory()
{
    std::string s;
    for (int i = 0; i < 2000; ++i)
        s += static_cast<char>('a' + i % 26);
    check(s.size() == 2000 && s[1999] == 'a' + 1999 % 26, "a string that grows");
    char buf[40];
    std::snprintf(buf, sizeof buf, "%llu %08x", 18446744073709551615ull, 0xbeefu);
    check(std::string(buf) == "18446744073709551615 0000beef", "snprintf");
    check(plat::dec(4294967296u) == "4294967296", "dec");
}

// zlib's CRC-32 a bit at a time, as the reference.
std::uint32_t crc_by_bit(std::uint32_t crc, const unsigned char *p, std::size_t n)
{
    std::uint32_t c = ~crc;
    for (; n > 0; --n) {
        c ^= *p++;
        for (int b = 0; b < 8; ++b)
            c = c & 1 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    }
    return ~c;
}

// The CRC-32 by tables above the segment, eight bytes a step, against
// the one a bit at a time and zlib's own value, at every length of its
// steps and tail and from every alignment; and DATA.BIN summed as the
// sums read it, 32 KiB a call above the segment, from a stream part
// read already.
void crc()
{
    static unsigned char data[4096];
    for (long i = 0; i < 4096; ++i)
        data[i] = static_cast<unsigned char>(byte_at(i));
    check(dos::crc32(0, data, sizeof data) == 0xEBA09562u, "crc32 of DATA.BIN's first 4 KiB");
    bool same = true;
    for (std::size_t from = 0; from < 8; ++from)
        for (std::size_t n = 0; n < 40; ++n)
            same = same && dos::crc32(7, data + from, n) == crc_by_bit(7, data + from, n);
    check(same, "crc32 by tables and by bits");
    std::uint32_t parts = 0;
    for (std::size_t at = 0; at < sizeof data; at += 999)
        parts = dos::crc32(parts, data + at, at + 999 < sizeof data ? 999 : sizeof data - at);
    check(parts == 0xEBA09562u, "crc32 in parts");
    const std::uint16_t seg = dos::sum_space();
    std::FILE *f = plat::open_read_regular("DATA.BIN");
    check(f && std::fread(data, 1, 10, f) == 10, "DATA.BIN opened and read in part");
    std::uint32_t whole = dos::crc32(0, data, 10), size = 10;
    long n = 0;
    while (f && (n = dosrt::read_far(f, seg, dos::sum_space_size)) > 0) {
        whole = dos::crc32_far(whole, seg, 0, static_cast<std::size_t>(n));
        size += static_cast<std::uint32_t>(n);
    }
    check(n == 0 && size == 20000 && whole == 0xF89342E1u, "DATA.BIN summed above the segment");
    check(f && std::fclose(f) == 0, "DATA.BIN closed");
}

} // namespace

int main(int, char **)
{
    reading();
    crc();
    writing();
    refusals();
    memory();
    char line[40];
    std::snprintf(line, sizeof line, "streams: %d failed\r\n", failed);
    put(line);
    return failed;
}
