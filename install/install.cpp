// install: writes the localisation into the game's two executables, in
// place, from the patch files that lie in the game's main directory.

#include "install.h"

#include "cp866.h"
#include "patchfile.h"
#include "platform.h"

#include <string>

namespace {

// The messages, written readably and held in code page 866.
constexpr plat::Cp866 banner("Программа руссификации VEQ.\n");
constexpr plat::Cp866 open_failure("\nНе могу открыть файл %s\a\n");
constexpr plat::Cp866 directory_hint("\nПрограмму надо запускать из главной директории VEQ.\n");
constexpr plat::Cp866 missing_patch("\nНе могу открыть файл %s\a\nКуда вы его дели?\n");
constexpr plat::Cp866 success("\nOK. Руссификация произведена.\n\nСмерть пришельцам!\n");
constexpr plat::Cp866 cut_short("\nФайл %s испорчен: блок %s с байта %s обрывается на байте %s.\a\n");
constexpr plat::Cp866 negative_offset("\nФайл %s испорчен: блок %s с байта %s имеет отрицательное смещение.\a\n");
constexpr plat::Cp866 read_failure("\nОшибка чтения файла %s\a\n");
constexpr plat::Cp866 write_failure("\nОшибка записи в файл %s\a\n");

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

// Studies the whole patch file before its target is touched, so that a
// damaged one can never leave the target half-patched, and refuses it
// with its message; size gets the bytes of its blocks, all that may be
// applied.
int refuse_damaged(std::FILE *con, std::FILE *inp, const char *name, std::int64_t &size)
{
    patch::Study c = patch::study(inp);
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
    int status = refuse_damaged(con, inp, inp_file, size);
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
    // coint: the pair's number, as the team has always called it.
    for (int coint = 0; coint < 2 && status == install_ok; ++coint)
        status = apply_pair(con, coint, inp_file[coint], outp_file[coint]);
    if (status == install_ok)
        plat::say(con, success);
    return plat::Reporter{"install", con, nullptr}.finish(status, install_console_error);
}

int install_main(int argc, char **argv, std::FILE *con)
{
    plat::Asked asked = plat::asked(argc, argv);
    if (asked == plat::Asked::nothing)
        return install_run(con);
    plat::say(con, asked == plat::Asked::version ? "install (veqkit) %s\n" : usage, {KIT_VERSION});
    return plat::Reporter{"install", con, nullptr}.finish(asked == plat::Asked::misused ? install_usage : install_ok,
                                                          install_console_error);
}
