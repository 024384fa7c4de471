// install: writes the localisation into the game's two executables, in
// place, from the patch files that lie in the game's main directory.

#include "install.h"

#include "cp866.h"
#include "patch.h"
#include "platform.h"

#include <cstring>
#include <string>

namespace {

// Code page 866; the Russian text stands beside each.

// Программа руссификации VEQ.
const char banner[] = "\x8F\xE0\xAE\xA3\xE0\xA0\xAC\xAC\xA0 \xE0\xE3\xE1\xE1\xA8\xE4\xA8\xAA\xA0"
                      "\xE6\xA8\xA8 VEQ.\n";
// Не могу открыть файл %s
const char open_failure[] = "\n\x8D\xA5 \xAC\xAE\xA3\xE3 \xAE\xE2\xAA\xE0\xEB\xE2\xEC \xE4\xA0\xA9\xAB %s\a\n";
// Программу надо запускать из главной директории VEQ.
const char directory_hint[] = "\n\x8F\xE0\xAE\xA3\xE0\xA0\xAC\xAC\xE3 \xAD\xA0\xA4\xAE \xA7\xA0\xAF\xE3\xE1"
                              "\xAA\xA0\xE2\xEC \xA8\xA7 \xA3\xAB\xA0\xA2\xAD\xAE\xA9 \xA4\xA8\xE0\xA5"
                              "\xAA\xE2\xAE\xE0\xA8\xA8 VEQ.\n";
// Не могу открыть файл %s / Куда вы его дели?
const char missing_patch[] = "\n\x8D\xA5 \xAC\xAE\xA3\xE3 \xAE\xE2\xAA\xE0\xEB\xE2\xEC \xE4\xA0\xA9\xAB %s\a\n"
                             "\x8A\xE3\xA4\xA0 \xA2\xEB \xA5\xA3\xAE \xA4\xA5\xAB\xA8?\n";
// OK. Руссификация произведена. / Смерть пришельцам!
const char success[] = "\nOK. \x90\xE3\xE1\xE1\xA8\xE4\xA8\xAA\xA0\xE6\xA8\xEF \xAF\xE0\xAE\xA8\xA7\xA2"
                       "\xA5\xA4\xA5\xAD\xA0.\n\n\x91\xAC\xA5\xE0\xE2\xEC \xAF\xE0\xA8\xE8\xA5\xAB"
                       "\xEC\xE6\xA0\xAC!\n";
// Файл %s испорчен: блок %s с байта %s обрывается на байте %s.
const char cut_short[] = "\n\x94\xA0\xA9\xAB %s \xA8\xE1\xAF\xAE\xE0\xE7\xA5\xAD: \xA1\xAB\xAE\xAA %s \xE1 "
                         "\xA1\xA0\xA9\xE2\xA0 %s \xAE\xA1\xE0\xEB\xA2\xA0\xA5\xE2\xE1\xEF \xAD\xA0 "
                         "\xA1\xA0\xA9\xE2\xA5 %s.\a\n";
// Файл %s испорчен: блок %s с байта %s имеет отрицательное смещение.
const char negative_offset[] = "\n\x94\xA0\xA9\xAB %s \xA8\xE1\xAF\xAE\xE0\xE7\xA5\xAD: \xA1\xAB\xAE\xAA %s "
                               "\xE1 \xA1\xA0\xA9\xE2\xA0 %s \xA8\xAC\xA5\xA5\xE2 \xAE\xE2\xE0\xA8\xE6\xA0"
                               "\xE2\xA5\xAB\xEC\xAD\xAE\xA5 \xE1\xAC\xA5\xE9\xA5\xAD\xA8\xA5.\a\n";
// Ошибка чтения файла %s
const char read_failure[] = "\n\x8E\xE8\xA8\xA1\xAA\xA0 \xE7\xE2\xA5\xAD\xA8\xEF \xE4\xA0\xA9\xAB\xA0 %s\a\n";
// Ошибка записи в файл %s
const char write_failure[] = "\n\x8E\xE8\xA8\xA1\xAA\xA0 \xA7\xA0\xAF\xA8\xE1\xA8 \xA2 \xE4\xA0\xA9\xAB %s\a\n";

constexpr plat::Cp866 usage("Программа руссификации VEQ.\n"
                            "\n"
                            "Запускайте install без аргументов из главной директории VEQ, той, где\n"
                            "лежат директории veq2exe и veqexe. Рядом с install должны лежать\n"
                            "installa.dat и installb.dat: install записывает их в\n"
                            "veq2exe\\tactical.exe и veqexe\\worldmap.exe на месте, без резервной\n"
                            "копии, поэтому сначала сохраните копии этих двух файлов.\n"
                            "\n"
                            "  install --help     эта справка\n"
                            "  install --version  версия программы\n");

// Judges the whole patch file before its target is touched, so that a
// damaged one can never leave the target half-patched; size gets the
// bytes of its blocks, all that may be applied.
int study(std::FILE *con, std::FILE *inp, const char *name, std::int64_t &size)
{
    patch::Check c = patch::check(inp);
    size = c.end - c.tail;
    switch (c.damage) {
    case patch::Damage::none:
        break;
    case patch::Damage::read_error:
        plat::say(con, read_failure, {name});
        return install_read_error;
    case patch::Damage::cut_short:
        plat::say(con, cut_short,
                  {name, plat::dec(c.blocks).c_str(), plat::dec(static_cast<std::uint64_t>(c.at)).c_str(),
                   plat::dec(static_cast<std::uint64_t>(c.end)).c_str()});
        return install_damaged;
    case patch::Damage::negative_offset:
        plat::say(con, negative_offset,
                  {name, plat::dec(c.blocks).c_str(), plat::dec(static_cast<std::uint64_t>(c.at)).c_str()});
        return install_damaged;
    }
    if (plat::seek_to(inp, 0) != 0) {
        plat::say(con, read_failure, {name});
        return install_read_error;
    }
    return install_ok;
}

// One target pair: the target opened before its patch file, as the
// messages expect.
int apply_pair(std::FILE *con, int coint, const char *inp_file, const char *outp_file)
{
    std::FILE *outp = plat::open_update(plat::host_path(outp_file));
    if (!outp) {
        plat::say(con, open_failure, {outp_file});
        if (coint == 0)
            plat::say(con, directory_hint);
        return install_no_target;
    }
    // Only a regular file: a FIFO would stop the run at the open, and an
    // endless device would keep it reading for ever.
    std::FILE *inp = plat::open_read_regular(plat::host_path(inp_file));
    if (!inp) {
        plat::say(con, missing_patch, {inp_file});
        std::fclose(outp); // nothing was written to it
        return install_no_patch;
    }
    int status = install_pair(con, inp, outp, inp_file, outp_file);
    if (std::fclose(inp) != 0 && status == install_ok) {
        plat::say(con, read_failure, {inp_file});
        status = install_read_error;
    }
    if (plat::close_checked(outp) != 0 && status != install_write_error) {
        plat::say(con, write_failure, {outp_file});
        if (status == install_ok)
            status = install_write_error;
    }
    return status;
}

} // namespace

int install_pair(std::FILE *con, std::FILE *inp, std::FILE *outp, const char *inp_file, const char *outp_file)
{
    std::int64_t size = 0;
    int status = study(con, inp, inp_file, size);
    if (status != install_ok)
        return status;
    switch (patch::apply(inp, outp, size)) {
    case patch::Loop::done:
        return install_ok;
    case patch::Loop::read_error:
    case patch::Loop::cut_short: // the file shrank after it was studied
        plat::say(con, read_failure, {inp_file});
        return install_read_error;
    case patch::Loop::write_error:
        plat::say(con, write_failure, {outp_file});
        return install_write_error;
    }
    return install_ok;
}

int install_run(std::FILE *con)
{
    static const char *const inp_file[2] = {"installa.dat", "installb.dat"};
    static const char *const outp_file[2] = {"veq2exe\\tactical.exe", "veqexe\\worldmap.exe"};

    plat::say(con, banner);
    int status = install_ok;
    for (int coint = 0; coint < 2 && status == install_ok; ++coint)
        status = apply_pair(con, coint, inp_file[coint], outp_file[coint]);
    if (status == install_ok)
        plat::say(con, success);
    if (std::fflush(con) != 0 || std::ferror(con))
        return status == install_ok ? install_console_error : status;
    return status;
}

int install_main(int argc, char **argv, std::FILE *con)
{
    if (argc == 2) {
        const char *a = argv[1];
        bool help = !std::strcmp(a, "--help") || !std::strcmp(a, "-h") || !std::strcmp(a, "/?");
        if (help || !std::strcmp(a, "--version")) {
            if (help)
                plat::say(con, usage);
            else
                plat::say(con, "install (veqkit) %s\n", {KIT_VERSION});
            return std::fflush(con) == 0 && !std::ferror(con) ? install_ok : install_console_error;
        }
    }
    return install_run(con);
}
