// The command line and the report: a program's first steps, its
// arguments, --help and --version, its "PROG: NAME: REASON" lines, and
// the pause that keeps a double-clicked console open.
#pragma once

#include <cstdio>
#include <string>

namespace plat {

// A program's first step: opens the null device on any of the standard
// descriptors 0, 1 and 2 that is closed, so that no file the program
// opens later takes that number and gets its messages.
void guard_standard_streams();

// A program's second step: a write past the file size limit (ulimit -f)
// fails (EFBIG) and is reported as a failed write, where the system would
// otherwise end the program without a word (SIGXFSZ). Elsewhere nothing.
void limit_fails_writes();

// Whether standard descriptor fd (0, 1 or 2) was closed when the program
// started: a text asked for on "-" must not come from, or go to, the null
// device that guard_standard_streams() put there.
bool was_closed(int fd);
void note_closed(int fd); // for the hosts' guard_standard_streams()

// On Windows, replaces argv with the wide command line in UTF-8, so that
// names in any script reach the program; elsewhere it changes nothing.
void utf8_args(int &argc, char **&argv);

// Whether a program should wait for a key before it ends: only when the
// console was made for this process alone (a double-click in Explorer,
// whose window closes with the program) and standard input and output
// are both that console. Under Wine the console is the Unix terminal the
// program was started from, which outlives it: never.
bool wants_pause(unsigned console_processes, bool stdin_console, bool stdout_console, bool wine);

// After a program's last message: where wants_pause holds, prints prompt
// (code page 866) on con and waits for one key. Elsewhere, and on every
// host but Windows, does nothing.
void pause_if_alone(std::FILE *con, const char *prompt);

// What the user asked for with a program's first argument: --help, -h
// or /? (help) and --version (version) alone; misused when one of them
// comes with other arguments, which is a wrong command line.
enum class Asked { nothing, help, version, misused };
Asked asked(int argc, char **argv);

// The line --version prints, the same for every program, without its
// line end: "PROG (veqkit) VERSION".
std::string version_line(const char *program);

// A program's report, as "PROG: NAME: REASON" lines on err in the user's
// encoding. err may be null for a program that writes only to out.
struct Reporter {
    const char *prog;
    std::FILE *out, *err;
    const char *usage_text = ""; // printed on err after a usage error
    int usage_status = 1;
    // What finish() says on err when out lost a byte: a code page 866
    // template with the program's name for %s, or null for English.
    const char *lost_output = nullptr;

    int fail(int status, const std::string &name, const std::string &reason) const;
    // The reason is what, and the system's word for errno.
    int io(int status, const std::string &name, const char *what) const;
    int usage(const std::string &why) const;
    // The answer to what asked() found, word being the first argument:
    // the usage and help_text, or the version, on out with status 0, or
    // a usage error.
    int answer(Asked asked, const char *word, const char *help_text) const;
    // Flushes and checks out and err: a program's last step. Returns
    // status, or console_error in place of 0 when either lost a byte;
    // says so on err unless the run had failed already.
    int finish(int status, int console_error) const;
};

// The system's word for a failed call's errno e, in English, with what
// to do where the word alone does not say it (a file size limit).
std::string cause(int e);

} // namespace plat
