// The console: messages in code page 866, a program's report and its
// command line's help and version, and when to wait for a key.
#include "console.h"
#include "cmdline.h"
#include "files.h"
#include "host.h"

#include <cerrno>
#include <cstring>

namespace plat {

namespace {
Progress *running = nullptr;                                    // the run's progress line, while there is one
constexpr std::uint64_t progress_most = std::uint64_t{1} << 30; // at once
} // namespace

void Progress::start(bool terminal)
{
    start_ = now_ms();
    on_ = terminal && running == nullptr;
    if (running == nullptr) // one a run: the first
        running = this;
}

void Progress::finish()
{
    clear();
    if (running == this)
        running = nullptr;
}

void Progress::add(std::uint32_t n)
{
    bytes_ += n;
    if (!on_ || bytes_ < progress_step)
        return;
    if (dots_ == 0 && now_ms() - start_ < after_) {
        bytes_ = 0; // a short run shows nothing
        return;
    }
    for (; bytes_ >= progress_step; bytes_ -= progress_step) {
        if (dots_ == 70) // a line of a narrow screen at most: it starts again, and keeps moving
            clear();
        std::fwrite(".", 1, 1, f_);
        ++dots_;
    }
    std::fflush(f_);
}

void Progress::clear()
{
    if (dots_ == 0)
        return;
    char line[72]; // the dots written over with blanks
    std::memset(line, ' ', sizeof line);
    line[0] = line[dots_ + 1] = '\r';
    std::fwrite(line, 1, dots_ + 2, f_);
    dots_ = 0;
    std::fflush(f_);
}

void progressed_by(std::uint64_t n)
{
    if (running)
        running->add(static_cast<std::uint32_t>(n < progress_most ? n : progress_most));
}

void in_order(std::FILE *f)
{
    if (!small_memory && running)
        running->clear(); // a line of the run's own, not after the dots
    if (f == stderr)
        std::fflush(stdout);
}

int say(std::FILE *f, const char *tmpl, std::initializer_list<const char *> args)
{
    in_order(f);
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
                bad |= host::write_arg(f, shown(*arg++));
            ++p;
        } else {
            text += *p;
        }
    }
    if (!text.empty())
        bad |= host::write_text(f, text);
    return bad ? -1 : 0;
}

bool read_line(std::FILE *in, std::string &line)
{
    line.clear();
    int c = EOF;
    while ((c = std::getc(in)) != EOF && c != '\n')
        line += static_cast<char>(c);
    const bool any = c == '\n' || (!line.empty() && !std::ferror(in));
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    return any;
}

bool wants_pause(unsigned console_processes, bool stdin_console, bool stdout_console, bool wine)
{
    // A console that Windows made for this process alone closes with it:
    // a double-click in Explorer. Anywhere else the window (or the file)
    // outlives the program, and waiting would only stall a script.
    return console_processes == 1 && stdin_console && stdout_console && !wine;
}

Asked asked(int argc, char **argv)
{
    if (argc < 2)
        return Asked::nothing;
    std::string a = argv[1];
    Asked what = a == "--help" || a == "-h" || a == "/?" ? Asked::help
                 : a == "--version"                      ? Asked::version
                                                         : Asked::nothing;
    return what != Asked::nothing && argc > 2 ? Asked::misused : what;
}

int Reporter::fail(int status, const std::string &name, const std::string &reason) const
{
    if (err)
        uprintf(err, "%s: %s: %s\n", prog, shown(name).c_str(), reason.c_str());
    return status;
}

std::string cause(int e)
{
    std::string why = std::strerror(e);
    if (e == EFBIG)
        why += " (above this shell's file size limit, ulimit -f: raise it and run the program again)";
    return why;
}

int Reporter::io(int status, const std::string &name, const char *what) const
{
    return fail(status, name, std::string(what) + ": " + cause(errno));
}

int Reporter::usage(const std::string &why) const
{
    if (err)
        uprintf(err, "%s: %s\n%s", prog, why.c_str(), usage_text);
    return usage_status;
}

std::string version_line(const char *program) { return std::string(program) + " (veqkit) " KIT_VERSION; }

int Reporter::answer(Asked asked, const char *word, const char *help_text) const
{
    if (asked == Asked::misused)
        return usage(std::string(word) + " takes no other argument");
    if (asked == Asked::help)
        uprintf(out, "%s%s", usage_text, help_text);
    else
        uprintf(out, "%s\n", version_line(prog).c_str());
    return 0;
}

int Reporter::finish(int status, int console_error) const
{
    bool out_bad = std::fflush(out) != 0 || std::ferror(out);
    if (out_bad && err && err != out && status == 0) {
        if (lost_output)
            say(err, lost_output, {prog});
        else
            uprintf(err, "%s: standard output: write error\n", prog);
    }
    bool err_bad = err && (std::fflush(err) != 0 || std::ferror(err));
    return (out_bad || err_bad) && status == 0 ? console_error : status;
}

void close_quietly(std::FILE *f)
{
    int e = errno;
    std::fclose(f);
    errno = e;
}

} // namespace plat
