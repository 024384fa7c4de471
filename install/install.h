#pragma once

#include "cp866.h"

#include <cstdio>

// Exit statuses of install, named once here and listed in the README.
enum InstallStatus {
    install_ok = 0,            // both pairs patched, success message printed
    install_no_target = 1,     // a target cannot be opened for update
    install_no_patch = 2,      // a patch file cannot be opened
    install_damaged = 3,       // a patch file is damaged; its target is untouched
    install_read_error = 4,    // a patch file could not be read
    install_write_error = 5,   // a target could not be written, flushed or closed
    install_console_error = 6, // the messages could not be written
    install_usage = 7,         // --help or --version with other arguments; no file touched
};

// One pair on open streams: the patch file is studied whole, then its
// blocks written into the target. The caller opens and closes both.
int install_pair(std::FILE *con, std::FILE *inp, std::FILE *outp, const char *inp_file, const char *outp_file);

// The whole patch run, from the current directory, with its messages on
// con. Returns an InstallStatus.
int install_run(std::FILE *con);

// The program: a lone --help, -h or /? prints the usage and --version the
// version, touching no file, and either with more arguments is a wrong
// command line; any other command line is ignored and the patch run
// starts. Returns an InstallStatus.
int install_main(int argc, char **argv, std::FILE *con);

// What install prints before waiting for a key in a console of its own.
inline constexpr plat::Cp866 install_prompt("\nНажмите любую клавишу...\n");
