// The console: messages in code page 866, and when to wait for a key.
#include "host.h"
#include "platform.h"

namespace plat {

int say(std::FILE *f, const char *tmpl, std::initializer_list<const char *> args)
{
    // Text and arguments are kept apart so that only the message's own
    // code page 866 bytes are re-encoded, never a file name.
    std::string text;
    const char *const *arg = args.begin();
    int bad = 0;
    for (const char *p = tmpl; *p; ++p) {
        if (p[0] == '%' && p[1] == 's') {
            if (!text.empty())
                bad |= host::write_text(f, text);
            text.clear();
            if (arg != args.end())
                bad |= host::write_arg(f, *arg++);
            ++p;
        } else {
            text += *p;
        }
    }
    if (!text.empty())
        bad |= host::write_text(f, text);
    return bad ? -1 : 0;
}

bool wants_pause(unsigned console_processes, bool stdin_console, bool stdout_console, bool wine)
{
    // A console that Windows made for this process alone closes with it:
    // a double-click in Explorer. Anywhere else the window (or the file)
    // outlives the program, and waiting would only stall a script.
    return console_processes == 1 && stdin_console && stdout_console && !wine;
}

} // namespace plat
