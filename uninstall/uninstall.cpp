// uninstall: puts the game's two executables back as they were before
// install, from the undo patches that lie in the game's main directory.

#include "uninstall.h"

#include "cp866.h"

namespace {

// Held in code page 866, as the other texts here are: the web page's core decodes all that a run
// prints from that encoding, so a message left in UTF-8 would come out garbled there.
constexpr const char *banner = plat::cp866<"Программа отмены русификации VEQ.\n">;
constexpr const char *success = plat::cp866<"\nOK. Русификация отменена.\n">;
// Repeats the four file names that uninstall_kit holds, so a renamed file has to be changed in
// both places.
constexpr const char *usage = plat::cp866<"Программа отмены русификации VEQ.\n"
                                          "\n"
                                          "Запускайте uninstall без аргументов из главной директории VEQ, той, где\n"
                                          "лежат директории veq2exe и veqexe. Рядом с uninstall должны лежать\n"
                                          "все файлы набора: uninsta.dat, uninstb.dat, uninsta.sum и\n"
                                          "uninstb.sum. uninstall возвращает veq2exe\\tactical.exe и\n"
                                          "veqexe\\worldmap.exe к виду до русификации. Вернуть русификацию:\n"
                                          "программа install.\n"
                                          "\n"
                                          "  uninstall --check    проверить набор и игру, ничего не меняя\n"
                                          "  uninstall --help     эта справка\n"
                                          "  uninstall --version  версия программы\n">;
// Before and after are meant from this program's run: before it the game is localised, after it
// original.
constexpr const char *state_before = plat::cp866<"русифицирована: uninstall вернёт оригинальную версию">;
constexpr const char *state_after = plat::cp866<"уже оригинальная версия">;

} // namespace

// Filled by position, so two texts swapped here would still compile. The header's extern
// declaration gives this const object external linkage, which the web page's core needs to pass it
// to patch_run and patch_check without going through uninstall_main.
const PatchKit uninstall_kit = {
    "uninstall", {"uninsta.dat", "uninstb.dat"}, {"uninsta.sum", "uninstb.sum"}, banner, success, usage, state_before,
    state_after};

int uninstall_main(int argc, char **argv, std::FILE *con, std::FILE *err, const Builtin &builtin)
{
    return patch_main(uninstall_kit, argc, argv, con, err, builtin);
}
