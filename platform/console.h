// Messages on the console: code page 866 text shown readably wherever
// the user reads it, file names shown safely, and the dots of a long run.
#pragma once

#include "files.h"

#include <cstdint>
#include <cstdio>
#include <initializer_list>
#include <string>

namespace plat {

// Writes a code page 866 message to f. Each "%s" in tmpl is replaced by
// the next of args, written as given (file names are already in the
// user's encoding). On a UTF-8 terminal the message text is shown in
// UTF-8; anywhere else its bytes go out unchanged. Returns 0, or -1 when
// the write failed.
int say(std::FILE *f, const char *tmpl, std::initializer_list<const char *> args = {});

// Before a line on standard error: what standard output holds goes out
// first, so that a log of both (install >log.txt 2>&1) has the lines in
// the order they were written. say() and uprintf() call it.
void in_order(std::FILE *f);

// Whether f is a terminal (a console on Windows).
bool is_terminal(std::FILE *f);

// A password, for a secret key: when in is a terminal, prompt on err and
// a line typed with its echo off (restored at once, whatever the line);
// otherwise in's next line, so that a script can give it. The line's end
// is not part of it. False when in ends, or fails, before a line.
bool read_password(std::FILE *in, std::FILE *err, const char *prompt, std::string &password);

// Milliseconds from some moment, for telling how long a run has taken
// (it wraps, which a difference of two readings survives).
std::uint32_t now_ms();

// A line of dots on a terminal while a long run works: once the run has
// taken about two seconds, a dot for each progress_step bytes that it
// went through; cleared before anything else is written (in_order) and
// at its end, so that the run's own lines stand as without it. Nothing
// where f is no terminal, so that a redirected output is the same; and
// none in small memory (the DOS programs), whose one segment has no room
// left for it: there it is no code at all, and the DOS layer has neither
// is_terminal() nor now_ms(). The cores tell the one of the run, if any,
// through progressed().
class Progress {
  public:
    static constexpr std::uint32_t progress_step = std::uint32_t{1} << 17;
    explicit Progress(std::FILE *f) : Progress(f, !small_memory && is_terminal(f), 2000) {}
    Progress(std::FILE *f, bool terminal, std::uint32_t after_ms) : f_(f), after_(after_ms) // the tests' own
    {
        if (!small_memory) // no code of it at all there
            start(terminal);
    }
    ~Progress()
    {
        if (!small_memory)
            finish();
    }
    Progress(const Progress &) = delete;
    Progress &operator=(const Progress &) = delete;
    void add(std::uint32_t n);
    void clear();

  private:
    void start(bool terminal);
    void finish();
    std::FILE *f_;
    std::uint32_t start_ = 0, after_;
    std::uint32_t bytes_ = 0;
    unsigned dots_ = 0;
    bool on_ = false;
};
void progressed_by(std::uint64_t n);
// n more bytes of the run gone through.
inline void progressed(std::uint64_t n)
{
    if (!small_memory)
        progressed_by(n);
}

// printf to f of a text in the user's own encoding (UTF-8 on Windows,
// shown readably on a console). Returns 0, or -1 on a failed write.
int uprintf(std::FILE *f, const char *fmt, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 2, 3)))
#endif
    ;

// A file name as messages show it: each control character (below 0x20,
// and DEL) escaped as C writes it (\n, \t, \033), so that no name can
// move the cursor, clear the screen or forge a line of a report; every
// other byte as it stands.
std::string shown(const std::string &name);

// The UTF-8 bytes of the Unicode character u.
std::string utf8_of(std::uint32_t u);

// Code page 866 text as UTF-8.
std::string cp866_to_utf8(const std::string &text);

// Writes UTF-8 text to f: shown readably on a Windows console, its bytes
// unchanged anywhere else. Returns 0, or -1 on a failed write.
int write_utf8(std::FILE *f, const std::string &utf8);

// Decimal text of n, for messages.
std::string dec(std::uint64_t n);

} // namespace plat
