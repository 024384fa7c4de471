// install: writes the localisation into the game's two executables, in
// place, from the patch files that lie in the game's main directory.

#include "install.h"

#include "cp866.h"

namespace {

// The text is a template argument, so it is converted at compile time and the pointer refers to
// static storage; text built at run time cannot go this way.
constexpr const char *banner = plat::cp866<"Программа руссификации VEQ.\n">;
constexpr const char *success = plat::cp866<"\nOK. Руссификация произведена.\n\nСмерть пришельцам!\n">;
// The file names here are plain text, tied to nothing: renaming one in install_kit means editing
// this too. Each doubled backslash prints as one.
constexpr const char *usage = plat::cp866<"Программа руссификации VEQ.\n"
                                          "\n"
                                          "Запускайте install без аргументов из главной директории VEQ, той, где\n"
                                          "лежат директории veq2exe и veqexe. Рядом с install должны лежать\n"
                                          "все файлы набора: installa.dat, installb.dat, installa.sum и\n"
                                          "installb.sum. install записывает installa.dat и installb.dat в\n"
                                          "veq2exe\\tactical.exe и veqexe\\worldmap.exe на месте, без резервной\n"
                                          "копии, поэтому сначала сохраните копии этих двух файлов (настоящие\n"
                                          "копии, не жёсткие ссылки). Файлы .sum проверяют набор и версию игры.\n"
                                          "Отменяет русификацию программа uninstall.\n"
                                          "\n"
                                          "  install --check    проверить набор и игру, ничего не меняя\n"
                                          "  install --help     эта справка\n"
                                          "  install --version  версия программы\n">;
// Unlike the texts above, the two state phrases have no final newline, so they can stand inside a
// longer line.
constexpr const char *state_before = plat::cp866<"оригинальная версия, для которой сделан набор">;
constexpr const char *state_after = plat::cp866<"уже руссифицирована этим набором">;

} // namespace

// Initialisers go by position and the texts share one type, so swapping two would still compile.
// Both lists put the installa file first, so a .dat and its .sum have the same index. The extern
// declaration in install.h gives this const object external linkage.
const PatchKit install_kit = {"install",
                              {"installa.dat", "installb.dat"},
                              {"installa.sum", "installb.sum"},
                              banner,
                              success,
                              usage,
                              state_before,
                              state_after};

// Unlike install_main, takes neither arguments nor a Builtin; err is null when the caller leaves
// it out.
int install_run(std::FILE *con, std::FILE *err) { return patch_run(install_kit, con, err); }

int install_main(int argc, char **argv, std::FILE *con, std::FILE *err, const Builtin &builtin)
{
    return patch_main(install_kit, argc, argv, con, err, builtin);
}
