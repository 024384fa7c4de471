// The words of the text programs' reports, in the two voices that say
// them: the command line's English, and the translators' page, which
// puts Russian first and English beside it, and names its own controls
// where the command line names an option. Each message is written once,
// in a Phrase; the page's script only lays out what it is given.
#pragma once

#include <initializer_list>
#include <string>
#include <utility>

namespace rules {

enum class Voice { command_line, page };

struct Phrase {
    const char *en;
    const char *ru;
    const char *page_en = nullptr; // the page's English, where it differs from the command line's
};

// Separates a message's Russian from its English in the page's voice.
constexpr char voice_separator = '\x1f';

// What fills a phrase's %1 to %9: a name or a number, the same in every
// language, or a phrase of its own already filled.
struct Words {
    std::string en, ru, page_en;
    Words(std::string s) : en(s), ru(s), page_en(std::move(s)) {}
    Words(const char *s) : Words(std::string(s)) {}
    Words(std::string e, std::string r, std::string p) : en(std::move(e)), ru(std::move(r)), page_en(std::move(p)) {}
};

// The phrase filled in each language.
Words words(const Phrase &p, std::initializer_list<Words> args = {});

// The phrase filled: its English on the command line; on the page its
// Russian, voice_separator, then its English.
std::string say(Voice v, const Phrase &p, std::initializer_list<Words> args = {});

} // namespace rules
