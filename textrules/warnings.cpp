#include "warnings.h"

#include "platform.h"

namespace rules {

int warn(std::FILE *err, const char *name, const Tally &t, const char *what)
{
    return plat::uprintf(err, "%s:%llu:%llu: warning: %llu %s (the first of them here)\n", name,
                         static_cast<unsigned long long>(t.line), static_cast<unsigned long long>(t.column),
                         static_cast<unsigned long long>(t.count), what);
}

int report_warnings(std::FILE *err, const char *name, const Warnings &w)
{
    static const struct {
        Tally Warnings::*tally;
        const char *what;
    } kinds[] = {
        {&Warnings::unmapped, "byte(s) without a code in the game's encoding were replaced by '?'"},
        {&Warnings::bracket, "'[' not at the end of a line: the two bytes behind each were dropped"},
        {&Warnings::lone_lf, "line feed(s) outside a CR LF line end stay line breaks (0x0A) in the game"},
        {&Warnings::lone_ff,
         "form feed(s) not alone on a line stay 0x0C, which the game does not take for a page break"},
        {&Warnings::cr_drop, "CR(s) not followed by LF: the byte behind each was dropped"},
        {&Warnings::ff_drop, "page break(s) with text behind the form feed: the two bytes behind each were dropped"},
    };
    int bad = 0, n = 0;
    for (const auto &k : kinds)
        if ((w.*k.tally).count > 0) {
            bad |= warn(err, name, w.*k.tally, k.what);
            ++n;
        }
    return bad | std::fflush(err) ? -1 : n;
}

Existing existing_output(const std::string &name)
{
    if (!plat::file_id(name).regular)
        return Existing::none_or_game; // none yet, or a device, a FIFO: nothing to lose
    std::FILE *f = plat::open_read_regular(name);
    if (!f)
        return Existing::unreadable;
    unsigned char buf[1 << 14];
    bool text = false;
    for (std::size_t n; !text && (n = std::fread(buf, 1, sizeof buf, f)) > 0;)
        for (std::size_t i = 0; i < n && !text; ++i)
            text = buf[i] > 0x8B;
    bool failed = std::ferror(f) != 0;
    if (std::fclose(f) != 0 && !text)
        failed = true;
    return text ? Existing::source_text : failed ? Existing::unreadable : Existing::none_or_game;
}

} // namespace rules
