#include "words.h"

#include <vector>

namespace rules {

namespace {

// t with each %N replaced by the Nth of args, in the language that part picks.
std::string fill(const char *t, const std::vector<Words> &args, std::string Words::*part)
{
    std::string s;
    for (; *t; ++t)
        if (t[0] == '%' && t[1] >= '1' && t[1] <= '9' && static_cast<std::size_t>(t[1] - '1') < args.size())
            s += args[static_cast<std::size_t>(*++t - '1')].*part;
        else
            s += *t;
    return s;
}

} // namespace

Words words(const Phrase &p, std::initializer_list<Words> args)
{
    const std::vector<Words> a(args);
    return {fill(p.en, a, &Words::en), fill(p.ru, a, &Words::ru),
            fill(p.page_en ? p.page_en : p.en, a, &Words::page_en)};
}

std::string say(Voice v, const Phrase &p, std::initializer_list<Words> args)
{
    Words w = words(p, args);
    return v == Voice::command_line ? w.en : w.ru + voice_separator + w.page_en;
}

} // namespace rules
