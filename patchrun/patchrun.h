// The patch run that install and uninstall share: a kit's two patch
// files applied, in place, to the game's two executables, from the
// game's main directory, with the messages in code page 866. Each
// program names its patch files and its own words.
//
// The guarantees of the patch run, which its tests cite by number:
//
// Invariant P1 (every check before the first write): with check files,
// beside the patch files or built into the program, both patch files and
// both executables are checked (damage, sizes, sums, version) before a
// byte of either executable is written; a refused kit, another version,
// a file that cannot be opened or read leave both as they were.
//
// Invariant P2 (each byte old or new): at every moment, each byte of an
// executable holds its old value or the one the patch gives it; no byte
// that the patch does not hold is ever written, and a patch file is
// studied whole for damage before its first block is applied.
//
// Invariant P3 (a stopped run is finished by the next): an executable
// that a killed run or a power cut left part-written is told from
// another version (the patch turns it into the version after) and
// finished exactly; so is one already patched, written again.
//
// Invariant P4 ("OK" is true): the success message is printed only after
// both executables were written, flushed to the disk and closed, and,
// with check files, read back as the version after.
//
// Invariant P6 (only the team's kits): a program built with the team's
// public key takes the sums it checks against only from check files
// signed by that key (invariant S2, signature/minisign.h) or from those
// built into it; a kit without them is refused before anything is
// opened to write. A program built without a key checks as before.
//
// Invariant P5 (one run at a time): a run holds a lock on tactical.exe;
// a second run, of either program, waits a few seconds for it, then
// refuses with nothing written.
#pragma once

#include "cp866.h"

#include <cstdio>
#include <string>

// Exit statuses of install and uninstall, named once here and listed in
// the README.
enum InstallStatus {
    install_ok = 0,            // both pairs patched, success message printed
    install_no_target = 1,     // a target cannot be opened for update
    install_no_patch = 2,      // a patch file or a check file cannot be opened
    install_damaged = 3,       // a patch file or a check file is damaged; nothing written
    install_read_error = 4,    // a patch file, a check file or an executable could not be read, or changed meanwhile
    install_write_error = 5,   // a target could not be written, flushed or closed, or is wrong afterwards
    install_console_error = 6, // the messages could not be written
    install_usage = 7,         // an argument that is not understood; no file opened
    install_other_version = 8, // an executable of a version the kit was not made for; nothing written
    install_already = 9,       // --check: both executables are as the kit leaves them already
    install_part_way = 10,     // --check: a run stopped part way, which the next run finishes
    install_not_team = 11,     // built with the team's key: the kit is not signed by it; nothing written
};

// What a players' program was built with, each null when not: the text
// of the kit's two check files (KIT_PATCH_DIR: with them, the check files
// beside the patch files may be absent, and must agree when present or
// be signed by the team), and the team's public key (KIT_PUBLIC_KEY:
// invariant P6). signer, when given, gets whose key signed the check
// files the run took, as "ID KEYID: " and their trusted comments, or is
// left empty.
struct Builtin {
    const char *const *checks = nullptr;
    const char *public_key = nullptr;
    std::string *signer = nullptr;
};

// What one program applies, and its own words (code page 866).
struct PatchKit {
    const char *program;       // for the lines on standard error
    const char *patch_file[2]; // applied to veq2exe\tactical.exe and veqexe\worldmap.exe
    const char *check_file[2]; // their check files
    const char *banner, *success, *usage;
    // --check's words for an executable as the patch finds it, and as it
    // leaves it.
    const char *state_before, *state_after;
};

// One pair on open streams: the patch file is studied whole, then its
// blocks written into the target. The caller opens and closes both.
int install_pair(std::FILE *con, std::FILE *inp, std::FILE *outp, const char *inp_file, const char *outp_file);

// The whole patch run, from the current directory, with its messages on
// con and the causes of a failed open on err (which may be null).
// Returns an InstallStatus.
// program_dir: the folder the program lies in, when known, for telling
// a player who runs it from the wrong folder where the kit's files are.
int patch_run(const PatchKit &kit, std::FILE *con, std::FILE *err, const Builtin &builtin = {},
              const std::string &program_dir = {});

// The check-only run: the kit and both executables read and judged as
// the patch run would judge them, nothing written and no lock taken.
// Says whether the kit is whole and which state the game is in: ready
// for the program (install_ok), already as it leaves it
// (install_already), a run stopped part way (install_part_way), another
// version (install_other_version); or what the run would refuse, with
// the run's own status.
int patch_check(const PatchKit &kit, std::FILE *con, std::FILE *err, const Builtin &builtin = {},
                const std::string &program_dir = {});

// The run's words for an executable that cannot be opened to write
// (open) or written (write), for a host that opens and writes the
// executables itself, as the players' page does: code page 866, with %s
// for the executable's name, as the run says them.
enum class TargetWords { open, write };
const char *target_words(TargetWords which);

// The program: a lone --help, -h or /? prints the usage, --version the
// version, touching no file, and --check makes the check-only run; any
// other argument is refused with the usage; with none the patch run
// starts. Returns an InstallStatus.
int patch_main(const PatchKit &kit, int argc, char **argv, std::FILE *con, std::FILE *err, const Builtin &builtin = {});

// What install and uninstall print before waiting for a key in a console
// of their own.
inline constexpr const char *patch_prompt = plat::cp866<"\nНажмите любую клавишу...\n">;
