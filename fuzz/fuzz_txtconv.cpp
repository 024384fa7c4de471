// The translation step with the conversion loop, against a model written
// straight from the rules over an array: the same bytes come out, one per
// pass, and the run always ends.
#include "code_block.h"
#include "memfile.h"
#include "txtconv.h"
#include "txtconv_model.h"

#include <cstdint>
#include <cstdlib>
#include <string>

using rules::Conv;
using rules::Warnings;

// The first byte chooses a failure (none, a read or a write failing from
// the position the second byte gives) and the look-up loop (vector or
// portable); the rest is the text.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size < 2)
        return 0;
    int mode = data[0] % 3;
    rules::use_vector_loop(data[0] / 3 % 2 == 0);
    std::size_t at = data[1] * 3u;
    kit::MemFile in, out;
    in.data.assign(reinterpret_cast<const char *>(data + 2), size - 2);
    const std::string want = kit::model(in.data);
    if (mode == 1)
        in.fail_at = at;
    if (mode == 2)
        out.fail_at = at;
    std::FILE *inp = kit::mem_open(in, "rb");
    std::FILE *outp = kit::mem_open(out, "wb");
    Warnings warnings;
    Conv conv = txtconv_convert(inp, outp, warnings);
    bool closed = std::fclose(outp) == 0;
    std::fclose(inp);
    bool read_fails = mode == 1 && at <= in.data.size(); // the read that finds the end fails too
    bool write_fails = mode == 2 && at < want.size();
    if (read_fails    ? conv != Conv::read_error
        : write_fails ? !(conv == Conv::write_error || (conv == Conv::done && !closed))
                      : conv != Conv::done || !closed || out.data != want)
        std::abort();
    if (write_fails && out.data != want.substr(0, out.data.size()))
        std::abort(); // what was written is the start of the conversion
    return 0;
}
