#include "warnings.h"

#include "console.h"
#include "output.h"

#include <cstdint>
#include <cstring>

namespace rules {

int warn(std::FILE *err, const char *name, const Tally &t, const Phrase &what, Voice v)
{
    // Every place, as refusals are listed: the first with the count, the
    // rest of the first hundred each on its line, then how many more.
    static const Phrase first{"warning: %1 %2 (the first of them here)", "предупреждение: %2 (всего %1, первое здесь)"},
        again{"warning: %1 (here too)", "предупреждение: %1 (и здесь)"},
        more{"warning: and %1 more of them", "предупреждение: и ещё %1 таких"};
    const std::string shown = plat::shown(name);
    const Words kind = words(what);
    int bad = plat::uprintf(err, "%s:%llu:%llu: %s\n", shown.c_str(), static_cast<unsigned long long>(t.line),
                            static_cast<unsigned long long>(t.column),
                            say(v, first, {std::to_string(t.count), kind}).c_str());
    std::uint64_t listed = t.count < Tally::kept ? t.count : Tally::kept;
    const std::string here_too = say(v, again, {kind});
    for (std::uint64_t i = 1; i < listed; ++i)
        bad |= plat::uprintf(err, "%s:%lu:%lu: %s\n", shown.c_str(), static_cast<unsigned long>(t.lines[i]),
                             static_cast<unsigned long>(t.columns[i]), here_too.c_str());
    if (t.count > listed)
        bad |= plat::uprintf(err, "%s: %s\n", shown.c_str(), say(v, more, {std::to_string(t.count - listed)}).c_str());
    return bad;
}

int report_warnings(std::FILE *err, const char *name, const Warnings &w, Voice v)
{
    static const struct {
        Tally Warnings::*tally;
        Phrase what;
    } kinds[] = {
        {&Warnings::unmapped,
         {"byte(s) without a code in the game's encoding were replaced by '?'",
          "байты без кода в кодировке игры заменены на '?'"}},
        {&Warnings::bracket,
         {"'[' not at the end of a line: the two characters behind each were dropped",
          "'[' не в конце строки: два знака за каждой отброшены"}},
        {&Warnings::lone_lf,
         {"line feed(s) outside a CR LF line end stay line breaks (0x0A) in the game",
          "переводы строки (LF) не в паре CR LF остаются в игре переводами строки (0x0A)"}},
        {&Warnings::lone_ff,
         {"form feed(s) not alone on a line, or right behind a line-end '[' (which takes the line end before"
          " it), stay 0x0C, which the game does not take for a page break",
          "переводы страницы (FF) не одни на строке или сразу за '[' в конце строки (она забирает конец строки"
          " перед ними) остаются байтом 0x0C, который игра не считает разрывом страницы"}},
        {&Warnings::cr_drop,
         {"CR(s) not followed by LF: the byte behind each was dropped", "CR без LF за ним: байт за каждым отброшен"}},
        {&Warnings::ff_drop,
         {"page break(s) with text behind the form feed: the two characters behind each were dropped",
          "разрывы страницы с текстом за переводом страницы: два знака за каждым отброшены"}},
    };
    int bad = 0, n = 0;
    for (const auto &k : kinds)
        if ((w.*k.tally).count > 0) {
            bad |= warn(err, name, w.*k.tally, k.what, v);
            ++n;
        }
    return (bad | std::fflush(err)) != 0 ? -1 : n;
}

namespace {

// Whether any of n bytes is above 0x8B, 32 at a time. A byte is
// above 0x8B when its top bit is set and its low seven bits, with 0x74
// added (never carrying out of the byte), set the top bit too; each byte
// of a word on its own, so the words' byte order does not matter.
bool above_game_codes(const unsigned char *b, std::size_t n)
{
    constexpr std::uint64_t top = 0x8080808080808080u, low = 0x7F7F7F7F7F7F7F7Fu, add = 0x7474747474747474u;
    std::size_t i = 0;
    for (; i + 32 <= n; i += 32) {
        std::uint64_t x[4], any = 0;
        std::memcpy(x, b + i, sizeof x);
        for (std::uint64_t v : x)
            any |= v & top & ((v & low) + add);
        if (any != 0)
            return true;
    }
    for (; i < n; ++i)
        if (b[i] > 0x8B)
            return true;
    return false;
}

} // namespace

namespace {

bool letter(unsigned char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// Whether n bytes read as English: the words that every English text is
// full of, as whole words, and as many of them as English has. The game's encoding spells a Russian text in
// Latin letters by the keys, where none of them is a word.
bool english(const unsigned char *b, std::size_t n)
{
    static const char *const words[] = {"the", "and", "of", "to", "is", "that", "for", "with", "you", "this", "are"};
    unsigned found = 0, kinds = 0;
    for (const char *w : words) {
        std::size_t len = std::strlen(w);
        unsigned here = 0;
        for (std::size_t i = 0; i + len <= n; ++i) {
            if ((i > 0 && letter(b[i - 1])) || (i + len < n && letter(b[i + len])))
                continue;
            std::size_t k = 0;
            while (k < len && (b[i + k] | 0x20) == w[k])
                ++k;
            here += k == len;
        }
        found += here;
        kinds += here > 0;
    }
    // Of every word, as English has them (a fifth and more): a game text
    // may keep a few English words among its own.
    std::size_t all = 0;
    for (std::size_t i = 0; i < n; ++i)
        all += letter(b[i]) && (i == 0 || !letter(b[i - 1]));
    return found >= 5 && kinds >= 3 && found * 100 >= all * 12;
}

} // namespace

const char *source_text(const unsigned char *b, std::size_t n)
{
    if ((n >= 3 && b[0] == 0xEF && b[1] == 0xBB && b[2] == 0xBF) ||
        (n >= 2 && ((b[0] == 0xFF && b[1] == 0xFE) || (b[0] == 0xFE && b[1] == 0xFF))))
        return "it starts with a byte order mark";
    if (above_game_codes(b, n))
        return "it holds bytes above 0x8B, which no game text has (a text in UTF-8 or a code page)";
    if (std::memchr(b, '\r', n))
        return "it holds CR line ends, which no game text has";
    if (std::memchr(b, '[', n) || std::memchr(b, ']', n) || std::memchr(b, '_', n))
        return "it holds '[', ']' or '_', which a game text holds as codes";
    for (std::size_t i = 0; i + 6 <= n; ++i)
        if ((i == 0 || b[i - 1] == '\n') && std::memcmp(b + i, "msgid ", 6) == 0)
            return "it is a gettext catalogue";
    if (english(b, n))
        return "it reads as English";
    return nullptr;
}

plat::Existing existing_output(const std::string &name, const std::string &input, const char **why)
{
    return plat::existing_output(name, input, source_text, why);
}

} // namespace rules
