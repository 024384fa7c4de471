// uninstall: the localisation taken out of the game's two executables.
#pragma once

#include "patchrun.h"

#include <cstdio>

extern const PatchKit uninstall_kit;

// The program. Returns an InstallStatus.
int uninstall_main(int argc, char **argv, std::FILE *con, std::FILE *err, const Builtin &builtin = {});
