// mkpatch's making and checking: its patch turns ORIGINAL into MODIFIED
// under the block loop, its undo patch turns it back, and --check's
// judgement agrees.
#include "memfile.h"
#include "mkpatch.h"
#include "mkpatch_reference.h"
#include "patchfile.h"

#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

std::string applied(const std::string &target, const std::string &patchf)
{
    kit::MemFile t{target}, p{patchf};
    std::FILE *outp = kit::mem_open(t, "r+b");
    std::FILE *inp = kit::mem_open(p, "rb");
    if (patch::apply(inp, outp) != patch::Loop::done)
        std::abort();
    std::fclose(inp);
    std::fclose(outp);
    return t.data;
}

mk::Judged::Kind judged(const std::string &patchf, const std::string &target, const std::string *undof)
{
    kit::MemFile p{patchf}, t{target}, u{undof ? *undof : ""};
    std::FILE *pf = kit::mem_open(p, "rb");
    std::FILE *tf = kit::mem_open(t, "rb");
    std::FILE *uf = undof ? kit::mem_open(u, "rb") : nullptr;
    mk::Judged j = mk::judge(pf, tf, uf);
    for (std::FILE *f : {pf, tf, uf})
        if (f)
            std::fclose(f);
    return j.kind;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size < 2)
        return 0;
    // The first two bytes split the rest into ORIGINAL and an edit of it.
    std::size_t split = std::min<std::size_t>(size - 2, static_cast<std::size_t>(data[0] | data[1] << 8));
    std::string orig(reinterpret_cast<const char *>(data + 2), split);
    std::string edits(reinterpret_cast<const char *>(data + 2 + split), size - 2 - split);
    std::string mod = orig;
    for (std::size_t i = 0; i < edits.size(); ++i) {
        if (i < mod.size())
            mod[i] = static_cast<char>(mod[i] ^ edits[i]); // a zero leaves the byte as it was
        else
            mod += edits[i];
    }
    bool grows = mod.size() > orig.size();

    kit::MemFile o{orig}, m{mod}, p, u;
    std::FILE *of = kit::mem_open(o, "rb");
    std::FILE *mf = kit::mem_open(m, "rb");
    std::FILE *pf = kit::mem_open(p, "wb");
    std::FILE *uf = grows ? nullptr : kit::mem_open(u, "wb");
    // Small files also go in small blocks, where the choices near the
    // block limit are many; the size must then be the smallest there is.
    std::size_t limit = size < 4096 && (data[0] & 1) ? 1 + data[1] % 40 : 0xFFFF;
    Made made = make(of, mf, pf, uf, limit);
    for (std::FILE *f : {of, mf, pf, uf})
        if (f)
            std::fclose(f);

    if (made.kind != Made::made || made.size != p.data.size())
        std::abort();
    if (size < 4096 && made.size != kit::smallest(orig, mod, limit))
        std::abort();
    if (applied(orig, p.data) != mod)
        std::abort();
    if (judged(p.data, mod, nullptr) != mk::Judged::applied)
        std::abort();
    if (!grows) {
        if (applied(mod, u.data) != orig)
            std::abort();
        if (made.blocks > 0 && judged(p.data, orig, &u.data) != mk::Judged::original)
            std::abort();
    }
    return 0;
}
