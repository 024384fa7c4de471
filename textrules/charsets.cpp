#include "charsets.h"

#include "cp866.h"
#include "files.h"

#include <cstdio>
#include <vector>

namespace rules {
namespace {

// How often each small Russian letter а to я stands in Russian text, per
// thousand letters: what tells a code page from one that only shares
// its bytes.
constexpr int frequency[32] = {80, 16, 45, 17, 30, 85, 9, 16, 74, 12, 35, 44, 32, 67, 110, 28,
                               47, 55, 63, 26, 3,  10, 5, 14, 7,  4,  1,  19, 17, 3,  6,   20};

// The weight of a Unicode letter: a small Russian letter its frequency,
// a capital a quarter of it, anything else nothing.
// With caseless, a capital weighs as its small letter.
int weight(std::uint32_t u, bool caseless = false)
{
    if (u >= 0x0430 && u <= 0x044F)
        return frequency[u - 0x0430];
    if (u >= 0x0410 && u <= 0x042F)
        return frequency[u - 0x0410] / (caseless ? 1 : 4);
    return 0;
}

// How much the text reads as Russian in a single-byte code page: the
// letters of each word, by their frequency, where a word is a run of at
// least two letters most of which differ, or five different ones at
// least (a line of box drawing, read as letters, repeats one or two).
long score(Encoding e, const unsigned char *t, std::size_t n, bool caseless = false)
{
    long s = 0;
    for (std::size_t i = 0; i < n;) {
        if (t[i] < 0x80 || weight(unicode_of(e, t[i])) == 0) {
            ++i; // no word starts here
            continue;
        }
        std::size_t j = i;
        long sum = 0;
        bool seen[256] = {};
        std::size_t distinct = 0, capitals = 0, inner_capitals = 0;
        for (; j < n && t[j] >= 0x80; ++j) {
            std::uint32_t u = unicode_of(e, t[j]);
            int w = weight(u, caseless);
            if (w == 0)
                break;
            sum += w;
            distinct += !seen[t[j]];
            seen[t[j]] = true;
            bool capital = u < 0x0430;
            capitals += capital;
            inner_capitals += capital && j > i;
        }
        std::size_t len = j - i;
        // A word is in capitals, or in small letters behind its first:
        // not small and capital letters in turn, which is what UTF-8's
        // two-byte letters read as in ISO-8859-5.
        bool shaped = capitals == len || inner_capitals == 0;
        if (len >= 2 && (distinct * 10 >= len * 6 || distinct >= 5) && shaped)
            s += sum;
        i = j > i ? j : i + 1;
    }
    return s;
}

// The continuation bytes a UTF-8 lead byte asks for, or -1 for a byte
// that leads no character.
int continuations(unsigned char b)
{
    return b < 0x80 ? 0 : b >= 0xC2 && b <= 0xDF ? 1 : b >= 0xE0 && b <= 0xEF ? 2 : b >= 0xF0 && b <= 0xF4 ? 3 : -1;
}

// Whether the text is well-formed UTF-8 with at least one character
// beyond ASCII; a sequence cut at the sample's end does not count.
bool utf8(const unsigned char *t, std::size_t n)
{
    bool wide = false;
    for (std::size_t i = 0; i < n;) {
        int more = continuations(t[i]);
        if (more < 0)
            return false;
        if (i + static_cast<std::size_t>(more) >= n && more > 0)
            return wide; // cut by the sample
        for (int k = 1; k <= more; ++k)
            if ((t[i + static_cast<std::size_t>(k)] & 0xC0) != 0x80)
                return false;
        wide |= more > 0;
        i += static_cast<std::size_t>(more) + 1;
    }
    return wide;
}

bool ascii_only(const unsigned char *t, std::size_t n)
{
    for (std::size_t i = 0; i < n; ++i)
        if (t[i] >= 0x80)
            return false;
    return true;
}

} // namespace

std::uint32_t unicode_of(Encoding e, unsigned char b)
{
    if (b < 0x80)
        return b;
    switch (e) {
    case Encoding::cp866:
        return plat::cp866_unicode[b - 0x80];
    case Encoding::windows1251:
        return windows1251_unicode[b - 0x80];
    case Encoding::koi8r:
        return koi8r_unicode[b - 0x80];
    case Encoding::iso88595:
        return iso88595_unicode[b - 0x80];
    case Encoding::maccyrillic:
        return maccyrillic_unicode[b - 0x80];
    default:
        return 0;
    }
}

const char *name_of(Encoding e)
{
    switch (e) {
    case Encoding::cp866:
        return "cp866";
    case Encoding::windows1251:
        return "windows-1251";
    case Encoding::koi8r:
        return "koi8-r";
    case Encoding::iso88595:
        return "iso-8859-5";
    case Encoding::maccyrillic:
        return "maccyrillic";
    case Encoding::utf8:
        return "UTF-8";
    case Encoding::utf16le:
        return "UTF-16LE";
    case Encoding::utf16be:
        return "UTF-16BE";
    case Encoding::too_short:
        return "too short to tell";
    default:
        return "unknown";
    }
}

Encoding encoding_named(const std::string &name)
{
    std::string n;
    for (char c : name)
        if (c != '-' && c != '_')
            n += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    if (n == "windows1251" || n == "cp1251")
        return Encoding::windows1251;
    if (n == "koi8r")
        return Encoding::koi8r;
    if (n == "iso88595" || n == "iso885951988" || n == "cyrillic" || n == "isoir144")
        return Encoding::iso88595;
    if (n == "maccyrillic" || n == "xmaccyrillic")
        return Encoding::maccyrillic;
    if (n == "cp866" || n == "ibm866" || n == "866")
        return Encoding::cp866;
    if (n == "utf8")
        return Encoding::utf8;
    if (n == "utf16le")
        return Encoding::utf16le;
    if (n == "utf16be")
        return Encoding::utf16be;
    return Encoding::unknown;
}

Encoding guess(const unsigned char *t, std::size_t n)
{
    if (n >= 2 && t[0] == 0xFF && t[1] == 0xFE)
        return Encoding::utf16le;
    if (n >= 2 && t[0] == 0xFE && t[1] == 0xFF)
        return Encoding::utf16be;
    // UTF-16 without a mark: the high byte of ASCII (0) or of Cyrillic
    // (4) in nearly every other byte, and not in the others.
    std::size_t pairs = n / 2, high_odd = 0, high_even = 0;
    for (std::size_t i = 0; i + 1 < n; i += 2) {
        high_odd += t[i + 1] == 0 || t[i + 1] == 4;
        high_even += t[i] == 0 || t[i] == 4;
    }
    if (pairs >= 2 && high_odd * 10 >= pairs * 9 && high_even * 10 < pairs)
        return Encoding::utf16le;
    if (pairs >= 2 && high_even * 10 >= pairs * 9 && high_odd * 10 < pairs)
        return Encoding::utf16be;
    if (utf8(t, n))
        return Encoding::utf8;
    // Too few letters to tell, and more than one code page reads them as
    // words ("знак" in windows-1251 reads as a word in code page 866
    // too): none is named.
    // A UTF-8 letter among them says UTF-8, cut or not: no code page.
    std::size_t high = 0;
    int readable = 0;
    bool utf8_letter = false;
    for (std::size_t i = 0; i < n; ++i) {
        high += t[i] >= 0x80;
        utf8_letter |= (t[i] == 0xD0 || t[i] == 0xD1) && i + 1 < n && (t[i + 1] & 0xC0) == 0x80;
    }
    for (Encoding e :
         {Encoding::cp866, Encoding::windows1251, Encoding::koi8r, Encoding::iso88595, Encoding::maccyrillic})
        readable += score(e, t, n) > 0;
    if (high < 10 && readable >= 2 && !utf8_letter)
        return Encoding::too_short;
    long s866 = score(Encoding::cp866, t, n), top = -1;
    Encoding best = Encoding::unknown;
    // MacCyrillic shares windows-1251's small letters: it is named only
    // where it reads better, by its capitals and its я.
    for (Encoding e : {Encoding::windows1251, Encoding::koi8r, Encoding::iso88595, Encoding::maccyrillic}) {
        long s = score(e, t, n);
        if (s > top) {
            top = s;
            best = e;
        }
    }
    // Another code page only by a wide margin, and on some words at least.
    Encoding named = top >= 2 * s866 + 150 ? best : s866 > 0 ? Encoding::cp866 : Encoding::unknown;
    // Advice is checked as --from checks the encoding it names: one that
    // --from would refuse is not given, but the one --from points to, if
    // that one stands the same check.
    if (single_byte(named)) {
        const Doubt d = doubt_named(named, t, n);
        if (d.sure && single_byte(d.looks)) {
            const Doubt back = doubt_named(d.looks, t, n);
            named = back.sure ? Encoding::unknown : d.looks;
        }
    }
    return named;
}

bool russian_utf8(const unsigned char *t, std::size_t n)
{
    bool cyrillic = false;
    for (std::size_t i = 0; i + 1 < n && !cyrillic; ++i)
        cyrillic = (t[i] == 0xD0 || t[i] == 0xD1) && (t[i + 1] & 0xC0) == 0x80;
    return cyrillic && utf8(t, n);
}

namespace {

bool russian_small(std::uint32_t u) { return u >= 0x0430 && u <= 0x044F; }
bool russian_capital(std::uint32_t u) { return (u >= 0x0410 && u <= 0x042F) || u == 0x0401; }

// windows-1251 and MacCyrillic share their small letters; each one's
// capitals are the other's typographic signs, and я and Я trade places.
// Read in the wrong one of the two, a Russian text's capitals become
// signs glued to the start of a word ("–асположение", "„ля"), and its я
// a capital behind small letters ("моЯ"). How often that happens in
// named, by a byte that is a letter in other; and how many words start
// with a capital of their own. An opening quote glued to a word is a
// quote when a closing one follows on its line.
struct Starts {
    std::size_t glued = 0, capitals = 0;
};
bool opening_quote(std::uint32_t u)
{
    return u == 0x00AB || u == 0x201C || u == 0x201E || u == 0x2018 || u == 0x201A || u == 0x2039;
}
bool closing_quote(std::uint32_t u)
{
    return u == 0x00BB || u == 0x201D || u == 0x201C || u == 0x2019 || u == 0x2018 || u == 0x203A;
}
bool latin(unsigned char c) { return (c | 0x20) >= 'a' && (c | 0x20) <= 'z'; }
bool one_letter_word(std::uint32_t u)
{
    return u == 0x0410 || u == 0x0412 || u == 0x0418 || u == 0x041A || u == 0x041E || u == 0x0421 || u == 0x0423 ||
           u == 0x042F; // А В И К О С У Я
}
Starts word_starts(Encoding named, Encoding other, const unsigned char *t, std::size_t n)
{
    Starts s;
    auto closed_later = [&](std::size_t i) {
        for (std::size_t k = i + 1; k < n && k < i + 400 && t[k] != '\n'; ++k)
            if (t[k] >= 0x80 && closing_quote(unicode_of(named, t[k])))
                return true;
        return false;
    };
    for (std::size_t i = 0; i < n; ++i) {
        const std::uint32_t u = unicode_of(named, t[i]), in_other = unicode_of(other, t[i]);
        const std::uint32_t before = i > 0 && t[i - 1] >= 0x80 ? unicode_of(named, t[i - 1]) : 0;
        if (t[i] < 0x80)
            continue;
        if (russian_small(before)) {
            const bool small = russian_small(u) || u == 0x0451;
            s.glued += !small && (russian_small(in_other) || in_other == 0x0451); // "моЯ", "учЮтные", "учЄтные"
            continue;
        }
        if (before != 0 && !(before == 0x00A0 && u != 0x00A0))
            continue; // inside a run of signs
        if (i + 1 == n) {
            // A quote that opens the text's last word, cut off ("удалить «").
            s.glued += russian_capital(u) && opening_quote(in_other) && i > 0 && t[i - 1] == ' ';
            continue;
        }
        if (i > 0 && latin(t[i - 1]))
            continue;
        // A dash between words ("увы — эта"), read as a capital standing
        // alone in the middle of a sentence ("увы С эта").
        const unsigned char after = t[i + 1];
        if (russian_capital(u) && (in_other == 0x2013 || in_other == 0x2014) && i >= 2 && t[i - 1] == ' ' &&
            (after == ' ' || after == '\n') && (latin(t[i - 2]) || russian_small(unicode_of(named, t[i - 2])))) {
            ++s.glued;
            continue;
        }
        // Guillemets and quotes around what is no Russian word ("«%s»"),
        // read as a capital each ("З%sИ"); a quote opens no space ("В
        // режиме" is no "‚ режиме"), and no capital stands before a
        // format or a Latin word ("З%s", "ЗMUL").
        if (russian_capital(u) && opening_quote(in_other) && !russian_small(unicode_of(named, after)) &&
            !russian_capital(unicode_of(named, after)) && after != ' ') {
            if (after == '%' || after == '<' || after == '{' || after == '$' || latin(after)) {
                ++s.glued;
                continue;
            }
            for (std::size_t k = i + 1; k < n && k < i + 400 && t[k] != '\n'; ++k)
                if (t[k] >= 0x80 && russian_capital(unicode_of(named, t[k])) &&
                    closing_quote(unicode_of(other, t[k]))) {
                    ++s.glued;
                    break;
                }
            continue;
        }
        // A one-letter word ("В сети", "У вас"), read in the wrong one
        // as a sign standing alone before a word; but for dashes, which
        // do stand so.
        const bool word_start = i == 0 || t[i - 1] == ' ' || t[i - 1] == '\n' || t[i - 1] == '\t';
        if (word_start && t[i + 1] == ' ' && i + 2 < n && u != 0x2013 && u != 0x2014 &&
            (russian_small(unicode_of(named, t[i + 2])) || latin(t[i + 2])) && !russian_small(u) &&
            !russian_capital(u) && one_letter_word(in_other)) {
            ++s.glued;
            continue;
        }
        if (!russian_small(unicode_of(named, t[i + 1])))
            continue;
        // A no-break space binds a word to a number before it, not to a
        // line's start or a space.
        const bool bound = u == 0x00A0 && (before == 0x00A0 || (i > 0 && t[i - 1] >= '0' && t[i - 1] <= '9'));
        // Э starts many a word, Ё hardly one ("Это" read as "Ёто").
        if (u == 0x0401 && in_other == 0x042D)
            ++s.glued;
        else if (russian_capital(u) && !(u == 0x042F && in_other == 0x044F)) // Я is the other's я
            ++s.capitals;
        else if (!russian_small(u) && !bound && russian_capital(in_other) && !(opening_quote(u) && closed_later(i)))
            ++s.glued;
    }
    return s;
}

// Words of at least least letters in e, a first of one kind and the
// rest of another, standing alone between bytes that are no letters.
std::size_t shaped_words(Encoding e, const unsigned char *t, std::size_t n, bool (*first)(std::uint32_t),
                         bool (*rest)(std::uint32_t), std::size_t least)
{
    std::size_t words = 0;
    for (std::size_t i = 0; i + 1 < n; ++i) {
        if ((i > 0 && t[i - 1] >= 0x80) || !first(unicode_of(e, t[i])))
            continue;
        std::size_t j = i + 1;
        while (j < n && rest(unicode_of(e, t[j])))
            ++j;
        words += j - i >= least && (j == n || t[j] < 0x80);
        i = j - 1;
    }
    return words;
}

// windows-1251 and KOI8-R hold the same letters in the same bytes but
// for their case: one's capitals are the other's small letters. Read in
// the wrong one, a capitalised word is a small letter followed by
// capitals ("Русский" as "пСЯЯЙХИ"), which no Russian text writes. How
// many words of n bytes are so in e.
std::size_t case_turned(Encoding e, const unsigned char *t, std::size_t n)
{
    return shaped_words(e, t, n, russian_small, russian_capital, 3);
}

// Words of at least two letters, in e, that are a capital and small
// letters: what a Russian text has wherever a sentence or a name starts.
std::size_t capitalised_words(Encoding e, const unsigned char *t, std::size_t n)
{
    return shaped_words(e, t, n, russian_capital, russian_small, 2);
}

bool same_letters(Encoding a, Encoding b, const unsigned char *t, std::size_t n)
{
    for (std::size_t i = 0; i < n; ++i)
        if (t[i] >= 0x80 && unicode_of(a, t[i]) != unicode_of(b, t[i]))
            return false;
    return true;
}

// windows-1251 and KOI8-R on a text with no capitalised word in either:
// small letters in one are capitals in the other, and a word or two in
// capitals reads about as well as in small letters. Over more letters,
// only a close score leaves both. MacCyrillic has windows-1251's small
// letters, and so the same pair. The other of the pair, or unknown.
Encoding case_rival(Encoding named, const unsigned char *t, std::size_t n)
{
    if (named != Encoding::windows1251 && named != Encoding::koi8r && named != Encoding::maccyrillic)
        return Encoding::unknown;
    const Encoding turned = named == Encoding::koi8r ? Encoding::windows1251 : Encoding::koi8r;
    const long mine = score(named, t, n, true), theirs = score(turned, t, n, true);
    std::size_t letters = 0;
    for (std::size_t i = 0; i < n; ++i)
        letters += weight(unicode_of(named, t[i])) > 0;
    const long margin = letters < 16 ? theirs / 2 + 30 : theirs / 8 + 10;
    const bool close = theirs > 0 && mine < theirs + margin;
    return close && capitalised_words(named, t, n) == 0 && capitalised_words(turned, t, n) == 0 ? turned
                                                                                                : Encoding::unknown;
}

} // namespace

Doubt doubt_named(Encoding named, const unsigned char *t, std::size_t n)
{
    Doubt d;
    if (!single_byte(named))
        return d;
    if (russian_utf8(t, n)) {
        d.looks = Encoding::utf8;
        d.sure = true;
        return d;
    }
    long mine = score(named, t, n), best = -1;
    for (Encoding e :
         {Encoding::cp866, Encoding::windows1251, Encoding::koi8r, Encoding::iso88595, Encoding::maccyrillic}) {
        long s = e == named ? -1 : score(e, t, n);
        if (s > best) {
            best = s;
            d.looks = e;
        }
    }
    // As guess() takes another code page: by a wide margin, on some words
    // at least; a lead short of that is a doubt to say, not a verdict.
    // Words all in capitals weigh less than in small letters, so that
    // the other of a case-turned pair may lead by as much: a doubt too.
    if (best >= 2 * mine + 150)
        d.sure = d.looks != case_rival(named, t, n);
    else if (best <= mine + mine / 4 + 20)
        d.looks = Encoding::unknown;
    // Case turned about: the other of windows-1251 and KOI8-R.
    if (!d.sure && (named == Encoding::windows1251 || named == Encoding::koi8r)) {
        const Encoding other = named == Encoding::windows1251 ? Encoding::koi8r : Encoding::windows1251;
        if (case_turned(named, t, n) > case_turned(other, t, n)) {
            d.looks = other;
            d.sure = true;
        }
    }
    // The one pair whose scores differ by capitals alone: a text whose
    // words start with signs more often than with capitals is in the
    // other of the two.
    if (!d.sure && (named == Encoding::windows1251 || named == Encoding::maccyrillic)) {
        const Encoding other = named == Encoding::windows1251 ? Encoding::maccyrillic : Encoding::windows1251;
        const Starts w = word_starts(named, other, t, n);
        if (w.glued > 0 && w.glued > w.capitals) {
            d.looks = other;
            d.sure = true;
        }
    }
    return d;
}

Encoding rival(Encoding named, const unsigned char *t, std::size_t n)
{
    if (!single_byte(named))
        return Encoding::unknown;
    Encoding other = case_rival(named, t, n);
    // windows-1251 and MacCyrillic where they differ only in a word that
    // starts with Я in one and я in the other ("Язык" or "язык").
    if (other == Encoding::unknown && (named == Encoding::windows1251 || named == Encoding::maccyrillic)) {
        bool only_ya = true;
        for (std::size_t i = 0; i < n && only_ya; ++i)
            only_ya = t[i] < 0x80 ||
                      unicode_of(Encoding::windows1251, t[i]) == unicode_of(Encoding::maccyrillic, t[i]) ||
                      (t[i] == 0xDF && (i == 0 || t[i - 1] < 0x80));
        if (only_ya)
            other = named == Encoding::windows1251 ? Encoding::maccyrillic : Encoding::windows1251;
    }
    // Any two whose scores are close, and which --from takes both.
    if (other == Encoding::unknown) {
        const Doubt d = doubt_named(named, t, n);
        if (!d.sure && single_byte(d.looks) && !doubt_named(d.looks, t, n).sure)
            other = d.looks;
    }
    return other != Encoding::unknown && !same_letters(named, other, t, n) ? other : Encoding::unknown;
}

Verdict judge(const unsigned char *t, std::size_t n)
{
    // NUL bytes, more than one in a hundred, and no UTF-16 to explain
    // them: a program or an archive, in no encoding at all.
    if (const Encoding e = guess(t, n); e != Encoding::utf16le && e != Encoding::utf16be) {
        std::size_t nuls = 0;
        for (std::size_t i = 0; i < n; ++i)
            nuls += t[i] == 0;
        if (nuls >= 4 && nuls * 100 > n) {
            Verdict v;
            v.no_text = true;
            return v;
        }
    }
    // Mostly UTF-8: more well-formed sequences beyond ASCII than bytes
    // that are none. Then each line that is not is named by itself: one
    // pasted line makes no code page of the whole text.
    std::size_t good = 0, bad = 0;
    for (std::size_t i = 0; i < n;) {
        int lead = continuations(t[i]);
        auto more = static_cast<std::size_t>(lead < 0 ? 0 : lead);
        bool ok = lead >= 0 && i + more < n;
        for (std::size_t k = 1; ok && k <= more; ++k)
            ok = (t[i + k] & 0xC0) == 0x80;
        if (lead == 0) {
            ++i;
        } else if (ok) {
            ++good;
            i += more + 1;
        } else {
            ++bad;
            ++i;
        }
    }
    Verdict v;
    if (good > bad && bad > 0) {
        std::uint64_t line = 1;
        for (std::size_t at = 0; at < n && v.lines.size() < 100; ++line) {
            std::size_t end = at;
            while (end < n && t[end] != '\n')
                ++end;
            if (end < n || at < end) { // a last line cut by the sample is not judged
                bool whole = end < n;
                if (whole && !utf8(t + at, end - at) && !ascii_only(t + at, end - at)) {
                    Encoding e = guess(t + at, end - at);
                    v.lines.push_back({line, e});
                }
            }
            at = end + 1;
        }
        if (!v.lines.empty())
            return v;
    }
    v.looks = guess(t, n);
    v.also = rival(v.looks, t, n);
    return v;
}

namespace {

// The first 64 KiB of a regular file, into sample (nothing for anything
// else: a pipe cannot be read twice); false when it could not be read.
bool sample_of(const std::string &name, std::vector<unsigned char> &sample)
{
    sample.clear();
    if (!plat::file_id(name).regular)
        return true;
    std::FILE *f = plat::open_read_regular(name);
    if (!f)
        return false;
    sample.resize(1 << 16);
    sample.resize(std::fread(sample.data(), 1, sample.size(), f));
    bool ok = !std::ferror(f);
    ok &= std::fclose(f) == 0;
    return ok;
}

} // namespace

bool judge_file(const std::string &name, Verdict &v)
{
    std::vector<unsigned char> sample;
    bool ok = sample_of(name, sample);
    v = ok && !sample.empty() ? judge(sample.data(), sample.size()) : Verdict{};
    return ok;
}

bool guess_file(const std::string &name, Encoding &e)
{
    std::vector<unsigned char> sample;
    bool ok = sample_of(name, sample);
    e = ok && !sample.empty() ? guess(sample.data(), sample.size()) : Encoding::unknown;
    return ok;
}

} // namespace rules
