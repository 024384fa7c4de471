// Drives the built programs as a user would: in scratch directories,
// capturing the exact bytes they print.
#pragma once

#include <cstdint>
#include <gtest/gtest.h>
#include <initializer_list>
#include <string>
#include <vector>

namespace kit {

using Bytes = std::string; // raw bytes; std::string compares and prints them well in gtest

// "0A 8D A5" -> the bytes 0A 8D A5.
Bytes hex(const char *spaced);

// The code page 866 bytes of a UTF-8 text, by the C library's iconv: an
// encoder independent of the programs' own tables.
Bytes cp866(const std::string &utf8);

// The text named name in tests/words.txt (what the players' programs
// say), each %s replaced by the next of names, in code page 866; a name
// that the file lacks fails the test that asks.
Bytes words(const std::string &name, std::initializer_list<std::string> names = {});
// The same in UTF-8, as a UTF-8 terminal shows it.
std::string words_utf8(const std::string &name, std::initializer_list<std::string> names = {});

// The bytes of a UTF-8 text in charset ("WINDOWS-1251", "KOI8-R//TRANSLIT",
// "UTF-16LE"), by iconv.
Bytes encoded(const std::string &utf8, const std::string &charset);

// Russian man pages that Debian puts on the machine, as UTF-8 texts, at
// most max of them; none where there are none.
std::vector<std::string> russian_man_pages(std::size_t max);

// A UTF-8 message as a program prints it to a file or a pipe: unchanged
// on a POSIX host; on Windows in code page 866, '?' for what it lacks.
Bytes as_printed(const std::string &utf8);

// Little-endian block for a patch file.
Bytes block(std::int32_t offset, const Bytes &data, int len = -1);

struct Run {
    int status = -1; // exit status, or -1 when the program did not exit normally
    Bytes out, err;
};

// Path of a built program ("install", "txtconv", ...). KIT_BIN_DIR and
// KIT_EXE_SUFFIX in the environment override the build's own.
std::string program(const std::string &name);

// Runs a program in cwd with args; stdin_data goes in through a pipe.
// A native program runs with LC_ALL=ru_RU.CP866, so that its messages
// are the code page 866 bytes that the tests compare.
// KIT_RUNNER in the environment (for instance "wine") is put in front.
// binary_out: standard output carries bytes, not text, on every host.
Run run(const std::string &prog, const std::vector<std::string> &args, const std::string &cwd,
        const Bytes &stdin_data = {}, bool binary_out = false);
// A tool of the host's own (minisign), as it stands: never through
// KIT_RUNNER, its output as written.
Run run_host(const std::string &prog, const std::vector<std::string> &args, const std::string &cwd);

// Starts a program in cwd whose input fifo (a FIFO in cwd) the harness
// feeds with data and then holds open, so that the program waits there;
// once a file whose name starts with marker stands in cwd (the program's
// temporary output), sends it sig, and closes the FIFO once the signal
// has not ended it. Returns the exit status, or -1 when it did not exit
// normally (killed by the signal).
int run_and_signal(const std::string &prog, const std::vector<std::string> &args, const std::string &cwd,
                   const std::string &fifo, const Bytes &data, int sig, const std::string &marker);

// Runs a program with its standard output on a pseudo-terminal under the
// given locale, set in variable alone of LC_ALL, LC_CTYPE and LANG;
// returns what the terminal received.
Bytes run_on_terminal(const std::string &prog, const std::string &cwd, const std::string &locale,
                      const char *variable = "LC_ALL", const std::vector<std::string> &args = {});

// True when the tests run a foreign build (KIT_RUNNER is set).
bool foreign();

struct Scratch {
    std::string path;
    Scratch();
    ~Scratch();
    Scratch(const Scratch &) = delete;
    Scratch &operator=(const Scratch &) = delete;
    std::string operator/(const std::string &rel) const { return path + "/" + rel; }
};

void write_file(const std::string &path, const Bytes &data);

// A temporary stream holding b, at its start; and all that a stream holds.
std::FILE *stream_of(const Bytes &b);
Bytes contents(std::FILE *f);
Bytes read_file(const std::string &path); // throws when it cannot be read
bool exists(const std::string &path);

// Every file under dir with its bytes, for "nothing else changed" checks.
std::vector<std::pair<std::string, Bytes>> snapshot(const std::string &dir);

// The names of everything under dir, relative to it, in order.
std::vector<std::string> names(const std::string &dir);

bool running_as_root();

} // namespace kit
