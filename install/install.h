// install: the localisation written into the game's two executables.
#pragma once

#include "patchrun.h"

#include <cstdio>

extern const PatchKit install_kit;

// The patch run of installa.dat and installb.dat, from the current
// directory. Returns an InstallStatus.
int install_run(std::FILE *con, std::FILE *err = nullptr);

// The program. Returns an InstallStatus.
int install_main(int argc, char **argv, std::FILE *con, std::FILE *err, const Builtin &builtin = {});
