// The patch check with the block loop: install writes a target position
// only where the patch file holds data for it, and a damaged patch file
// leaves the target as it was.
#include "install.h"
#include "memfile.h"
#include "patchfile.h"

#include <cstdint>
#include <cstdlib>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size < 1)
        return 0;
    // The first byte sizes a made-up target; the rest is the patch file.
    kit::MemFile target, patchf, con;
    for (std::size_t i = 0; i < data[0] * 8u; ++i)
        target.data += static_cast<char>(i * 7);
    patchf.data.assign(reinterpret_cast<const char *>(data + 1), size - 1);
    const std::string before = target.data;

    // The model: each complete block in file order, or nothing when any
    // block is cut short or has a negative offset.
    std::string expected = before;
    bool damaged = false;
    const std::string &p = patchf.data;
    for (std::size_t at = 0; p.size() - at >= 6;) {
        auto b = [&](std::size_t i) { return static_cast<std::uint32_t>(static_cast<unsigned char>(p[at + i])); };
        auto offset = static_cast<std::int32_t>(b(0) | b(1) << 8 | b(2) << 16 | b(3) << 24);
        std::size_t len = b(4) | b(5) << 8;
        if (offset < 0 || p.size() - at - 6 < len) {
            damaged = true;
            break;
        }
        if (offset > (1 << 20))
            return 0; // beyond what a test in memory should grow to
        auto o = static_cast<std::size_t>(offset);
        if (len > 0) { // a seek alone does not lengthen a file
            if (expected.size() < o + len)
                expected.resize(o + len, '\0');
            expected.replace(o, len, p, at + 6, len);
        }
        at += 6 + len;
    }

    std::FILE *inp = kit::mem_open(patchf, "rb");
    std::FILE *outp = kit::mem_open(target, "r+b");
    std::FILE *c = kit::mem_open(con, "wb");
    int status = install_pair(c, inp, outp, "installa.dat", "veq2exe\\tactical.exe");
    std::fclose(inp);
    std::fclose(outp);
    std::fclose(c);

    if (damaged ? status != install_damaged || target.data != before : status != install_ok || target.data != expected)
        std::abort();
    return 0;
}
