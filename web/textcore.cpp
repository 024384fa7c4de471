// The translators' core for the web page: mktext's own conversion and
// --show over memory, for JavaScript to call. Nothing of the rules is
// written again on the page's side.
#include "memory.h"
#include "mktext.h"

#include "cmdline.h"
#include "console.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

std::string game, report, shown;

} // namespace

extern "C" {

// Converts text (n bytes) as mktext would, from the encoding named (""
// for UTF-8 or UTF-16 by its mark), under --strict when strict; the
// results wait in vk_game(), vk_report() and vk_shown(), the report in
// the page's voice (Russian, 0x1F, English). Returns mktext's status.
int vk_convert(const unsigned char *text, int n, const char *from, int strict)
{
    MktextOptions opt;
    opt.from = *from ? rules::encoding_named(from) : rules::Encoding::utf8;
    opt.strict = strict != 0;
    opt.columns = 1; // the page puts the cursor on a character, so columns count characters
    opt.voice = rules::Voice::page;
    std::FILE *inp = fmemopen(const_cast<unsigned char *>(text), static_cast<std::size_t>(n), "rb");
    Memory out, err;
    const plat::Reporter o{"mktext", out.f, err.f};
    const auto *bytes = text;
    std::size_t count = static_cast<std::size_t>(n);
    // The named encoding checked on the first 64 KiB, as mktext checks a file.
    int status =
        inp ? check_named_encoding(o, "text", opt, bytes, std::min<std::size_t>(count, 1 << 16)) : mktext_read_error;
    if (status == mktext_ok)
        status =
            convert_stream(o, inp, "text", out.f, "game text", opt, false, [&] { return rules::judge(bytes, count); });
    if (inp)
        std::fclose(inp);
    game = out.take();
    report = err.take();
    if (status != mktext_ok)
        game.clear(); // nothing of a refused text
    shown = shown_text(reinterpret_cast<const unsigned char *>(game.data()), game.size());
    return status;
}

const char *vk_game() { return game.data(); }
int vk_game_size() { return static_cast<int>(game.size()); }
const char *vk_report() { return report.c_str(); }
const char *vk_shown() { return shown.c_str(); }
const char *vk_version() { return KIT_VERSION; }
}
