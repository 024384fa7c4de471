// The patch run: with check files beside the patch files, every patch
// file and both executables are checked before the first byte is
// written, and each executable is read back afterwards; without them,
// each pair is studied and applied in turn, so that a kit of patch files
// alone still patches (and says first that nothing was checked).

#include "patchrun.h"

#include "checked.h"
#include "checkfile.h"
#include "cmdline.h"
#include "console.h"
#include "cp866.h"
#include "files.h"
#include "lock.h"
#include "patchfile.h"

#if !defined(KIT_SMALL_MEMORY)
#include "minisign.h"
#endif

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr const char *open_failure = plat::cp866<"\nНе могу открыть файл %s\a\n">;
constexpr const char *directory_hint = plat::cp866<"\nПрограмму надо запускать из главной директории VEQ.\n">;
constexpr const char *missing_patch = plat::cp866<"\nНе могу открыть файл %s\a\nКуда вы его дели?\n">;
constexpr const char *cut_short = plat::cp866<"\nФайл %s испорчен: блок %s с байта %s обрывается на байте %s.\a\n">;
constexpr const char *negative_offset =
    plat::cp866<"\nФайл %s испорчен: блок %s с байта %s имеет отрицательное смещение.\a\n">;
constexpr const char *read_failure = plat::cp866<"\nОшибка чтения файла %s\a\n">;
constexpr const char *write_failure = plat::cp866<"\nОшибка записи в файл %s\a\n">;
constexpr const char *sum_mismatch =
    plat::cp866<"\nФайл %s испорчен:\a\n"
                "не совпадает с контрольной суммой (в нём %s байт, в наборе было %s).\n">;
constexpr const char *sum_content =
    plat::cp866<"\nФайл %s испорчен:\a\n"
                "размер верный (%s байт), но содержимое не совпадает с контрольной суммой:\n"
                "файл повреждён при загрузке. Скачайте набор заново.\n">;
constexpr const char *check_damaged = plat::cp866<"\nФайл %s испорчен: это не файл контрольных сумм набора.\a\n">;
constexpr const char *other_size = plat::cp866<"\nФайл %s - не та версия игры: в нём %s байт,\a\n"
                                               "а набор сделан для файла в %s байт. Ничего не изменено.\n">;
constexpr const char *other_content =
    plat::cp866<"\nФайл %s - не та версия игры или изменён: в нём %s байт, как и надо,\a\n"
                "но содержимое другое. Ничего не изменено.\n">;
constexpr const char *another_run =
    plat::cp866<"\nДругая установка или отмена русификации уже идёт: дождитесь её конца\a\n"
                "и запустите программу ещё раз. Ничего не изменено.\n">;
constexpr const char *lost_output =
    plat::cp866<"%s: не могу вывести сообщения: стандартный вывод не принимает запись\n">;
constexpr const char *kit_files =
    plat::cp866<"%s: рядом с программой, в главной директории VEQ, должны лежать все файлы"
                " набора:\n%s, %s, %s и %s.\n">;
constexpr const char *kit_mixup =
    plat::cp866<"\nФайл %s не от этого набора: программа %s собрана с другим.\a\n"
                "Скопируйте весь набор заново, не смешивая файлы разных наборов. Ничего не изменено.\n">;
constexpr const char *unchecked = plat::cp866<"%s: Контрольных файлов нет: файлы набора и версия игры не проверены.\n">;
constexpr const char *crc_only =
    plat::cp866<"%s: файлы .sum набора старого вида, только с CRC-32: они защищают от повреждённых файлов, но"
                " не от подделанных. Надёжнее набор, сделанный новой программой mkpatch.\n">;
constexpr const char *why_forged =
    plat::cp866<"%s: %s: размер и CRC-32 те же, что в наборе, но цифровой отпечаток (BLAKE2b) другой:"
                " файл изменён нарочно, чтобы пройти проверку CRC-32. Не используйте этот набор: скачайте"
                " его заново у команды русификации. Ничего не изменено.\n">;
constexpr const char *beside_program =
    plat::cp866<"%s: файл %s лежит рядом с программой, в папке %s, а не здесь. Перенесите все\n"
                "файлы набора из той папки в главную директорию VEQ (где лежат veq2exe и\n"
                "veqexe) и запустите программу там.\n">;
constexpr const char *game_above =
    plat::cp866<"%s: директории veq2exe и veqexe лежат в папке выше: перенесите все файлы набора\n"
                "туда, в главную директорию VEQ, и запустите программу оттуда.\n">;
constexpr const char *go_up =
    plat::cp866<"%s: главная директория VEQ, с набором, - папка выше: перейдите в неё (cd ..) и запустите\n"
                "программу там.\n">;
constexpr const char *start_there =
    plat::cp866<"%s: игра лежит в папке программы, %s, а программа запущена из другой папки.\n"
                "Перейдите в ту папку и запустите программу оттуда (в терминале: cd \"%s\","
                " затем ./%s).\n">;
constexpr const char *kit_whole = plat::cp866<"\nФайлы набора целы: %s, %s, %s, %s.\n">;
constexpr const char *state_part_way = plat::cp866<"работа %s или обратной программы прервана на полпути">;
constexpr const char *verdict_ready = plat::cp866<"\nВсё в порядке: можно запускать %s.\n">;
constexpr const char *verdict_already = plat::cp866<"\nВсё уже сделано: запускать %s не нужно.\n">;
constexpr const char *verdict_part_way =
    plat::cp866<"\nРабота была прервана на полпути: запустите %s, и он её закончит.\n">;
constexpr const char *no_checks = plat::cp866<"\nКонтрольных файлов нет: состояние игры проверить нельзя.\a\n">;
constexpr const char *not_understood = plat::cp866<"\nНепонятный аргумент: %s\n">;

#if !defined(KIT_SMALL_MEMORY)
constexpr const char *not_team = plat::cp866<"\nНабор не от команды русификации: файл %s не подписан её ключом.\a\n"
                                             "Скачайте набор у команды русификации. Ничего не изменено.\n">;

// Why a kit is not the team's (invariant P6), on standard error; no
// signature is checked in small memory (DOS).
constexpr const char *why_unsigned =
    plat::cp866<"%s: %s: рядом нет его подписи, файла %s. Программа собрана с ключом команды"
                " русификации (ID %s) и принимает только наборы, подписанные им: скачайте весь"
                " набор у команды, с файлами .minisig.\n">;
constexpr const char *why_other_key =
    plat::cp866<"%s: %s: подписан другим ключом (ID %s), а не ключом команды русификации (ID %s):"
                " этот набор сделан не ею. Скачайте набор у команды.\n">;
constexpr const char *why_bad_signature =
    plat::cp866<"%s: %s: подпись %s сделана ключом команды, но не сходится: файл изменён после"
                " подписи. Скачайте набор у команды заново.\n">;
constexpr const char *why_signature_damaged =
    plat::cp866<"%s: %s: это не файл подписи (minisign); скачайте набор у команды заново.\n">;
constexpr const char *why_no_checks =
    plat::cp866<"%s: в наборе нет файлов %s и %s с подписями команды русификации: программа,"
                " собранная с её ключом, такой набор не ставит. Скачайте весь набор у команды.\n">;
constexpr const char *kit_signer = plat::cp866<"%s: набор подписан ключом команды русификации: %s.\n">;
#endif

// Why a target cannot be opened for update, on standard error.
constexpr const char *why_missing =
    plat::cp866<"%s: %s: такого файла нет. Запустите программу в главной директории VEQ (где лежат"
                " veq2exe и veqexe); если она здесь, верните файл из своей копии игры или"
                " переустановите игру\n">;
constexpr const char *why_read_only = plat::cp866<"%s: %s: файл только для чтения; снимите атрибут \"только чтение\""
                                                  " (на Linux: chmod u+w)\n">;
constexpr const char *why_no_permission = plat::cp866<"%s: %s: нет прав на запись в этот файл\n">;
constexpr const char *why_in_use = plat::cp866<"%s: %s: файл занят другой программой; закройте игру\n">;
constexpr const char *why_not_regular =
    plat::cp866<"%s: %s: это не обычный файл (папка, устройство или канал); на этом месте"
                " должен лежать сам файл: положите его туда и запустите программу ещё раз\n">;
constexpr const char *why_read_only_disk = plat::cp866<"%s: %s: диск только для чтения; скопируйте игру на диск, где"
                                                       " можно писать, и запустите программу там\n">;
constexpr const char *why_other = plat::cp866<"%s: %s: %s\n">;
constexpr const char *why_no_space = plat::cp866<"%s: %s: на диске нет места; освободите место и запустите %s ещё раз:"
                                                 " он закончит работу\n">;
constexpr const char *why_quota = plat::cp866<"%s: %s: превышена квота диска; освободите место и запустите %s ещё раз:"
                                              " он закончит работу\n">;
constexpr const char *why_io_read_only =
    plat::cp866<"%s: %s: диск только для чтения; скопируйте игру на диск, где можно писать,"
                " и запустите %s там\n">;
constexpr const char *why_io_error = plat::cp866<"%s: %s: ошибка ввода-вывода: проверьте диск и запустите %s ещё раз:"
                                                 " он закончит работу\n">;
constexpr const char *why_too_large =
    plat::cp866<"%s: %s: файл больше, чем разрешает ограничение оболочки (ulimit -f): снимите его"
                " и запустите %s ещё раз: он закончит работу\n">;
constexpr const char *why_io_other = plat::cp866<"%s: %s: %s; запустите %s ещё раз: он закончит работу\n">;
constexpr const char *why_dangling = plat::cp866<"%s: %s: это ссылка на файл, которого нет\n">;
constexpr const char *why_no_read = plat::cp866<"%s: %s: нет прав на чтение этого файла\n">;
constexpr const char *why_too_many = plat::cp866<"%s: %s: слишком много открытых файлов; закройте другие программы"
                                                 " и запустите программу ещё раз\n">;
constexpr const char *why_linked =
    plat::cp866<"%s: %s: у файла есть другие имена (жёсткие ссылки): копия, сделанная\n"
                "как ссылка (ln, cp -l), - не копия, программа изменила бы и её. Сделайте\n"
                "настоящую копию (cp, или копированием в проводнике), удалите ссылку\n"
                "и запустите программу ещё раз. Ничего не изменено.\n">;
constexpr const char *why_foreign_link =
    plat::cp866<"%s: %s: путь к файлу идёт через символическую ссылку другого пользователя,"
                " а файл не его; по таким ссылкам программа не пишет и не читает.\n"
                "Положите на место ссылки сам файл или запустите программу от имени"
                " владельца ссылки. Ничего не изменено.\n">;
constexpr const char *why_locked =
    plat::cp866<"%s: %s: файл заблокирован другой программой: %s (процесс %s). Закройте её"
                " и запустите %s ещё раз. Ничего не изменено.\n">;
constexpr const char *why_locked_unknown =
    plat::cp866<"%s: %s: файл заблокирован; если другой установки или отмены русификации"
                " нет, его держит другая программа: закройте её.\n">;
constexpr const char *why_changed =
    plat::cp866<"%s: %s: файл изменила другая программа, пока шла работа; дождитесь её конца"
                " и запустите %s ещё раз: он закончит работу\n">;
// What to do about a file of the kit or the game that is not what the
// check file says, with both sizes and CRC-32s for the team.
constexpr const char *why_damaged =
    plat::cp866<"%s: %s: в нём %s байт, CRC-32 %s; в наборе %s байт, CRC-32 %s. Файл скачан"
                " не полностью или повреждён: скачайте набор заново и положите все его файлы в"
                " главную директорию VEQ. Ничего не изменено.\n">;
constexpr const char *why_damaged_full =
    plat::cp866<"%s: %s: в нём %s байт, CRC-32 %s; в наборе %s байт, CRC-32 %s. На диске нет"
                " места, и файл не поместился: освободите место и скопируйте набор заново."
                " Ничего не изменено.\n">;
constexpr const char *why_check_damaged =
    plat::cp866<"%s: %s: файл повреждён или сохранён редактором в другом виде; скачайте"
                " набор заново. Ничего не изменено.\n">;
constexpr const char *why_other_version =
    plat::cp866<"%s: %s: в нём %s байт, CRC-32 %s; набор сделан для файла в %s байт, CRC-32"
                " %s. Если у вас другая версия игры, нужен набор, сделанный для неё; если"
                " файл изменён, верните его из своей копии игры (или переустановите игру"
                " её установщиком или из магазина) и запустите %s ещё раз.\n">;
constexpr const char *why_same = plat::cp866<"%s: %s: это тот же файл, что и %s\n">;

// How long a run waits for another on the same game to end.
constexpr int lock_wait_ms = 3000;

const char *const target_file[2] = {"veq2exe\\tactical.exe", "veqexe\\worldmap.exe"};

std::string num(std::uint64_t n) { return plat::dec(n); }

// A CRC-32 as the team quotes it: eight hexadecimal digits.
std::string crc_text(std::uint32_t crc)
{
    static const char digits[] = "0123456789ABCDEF";
    std::string t(8, '0');
    for (int i = 7; i >= 0; --i, crc >>= 4)
        t[static_cast<std::size_t>(i)] = digits[crc & 0xF];
    return t;
}

// Both files' sizes and sums, on err, with what to do (text).
void say_sums(std::FILE *err, const char *text, const char *program, const char *name, const patch::Sum &found,
              const patch::Sum &expected)
{
    if (err)
        plat::say(err, text,
                  {program, name, num(found.size).c_str(), crc_text(found.crc).c_str(), num(expected.size).c_str(),
                   crc_text(expected.crc).c_str(), program});
}

void explain(std::FILE *err, const char *program, const char *name, plat::Refusal why, int e)
{
    // In the order of plat::Refusal.
    static const char *const text[] = {why_missing,     why_read_only,      why_no_permission, why_in_use,
                                       why_not_regular, why_read_only_disk, why_too_many,      why_foreign_link};
    if (!err)
        return;
    if (why == plat::Refusal::other)
        plat::say(err, why_other, {program, name, std::strerror(e)});
    else
        plat::say(err, text[static_cast<int>(why)], {program, name});
}

// Why a file to read, at path, cannot be opened, on standard error.
void explain_read(std::FILE *err, const char *program, const char *name, const std::string &path, int e)
{
    if (!err)
        return;
    if (e == EACCES && plat::refused_for_link(path))
        plat::say(err, why_foreign_link, {program, name});
    else if (e == EISDIR || e == ENODEV)
        plat::say(err, why_not_regular, {program, name});
    else if (e == ENOENT || e == ENOTDIR || e == ELOOP)
        plat::say(err, why_dangling, {program, name});
    else if (e == EACCES || e == EPERM)
        plat::say(err, why_no_read, {program, name});
    else if (e == EMFILE || e == ENFILE)
        plat::say(err, why_too_many, {program, name});
    else
        plat::say(err, why_other, {program, name, std::strerror(e)});
}

// Why a read or a write failed part way, and what to do: the run can be
// repeated, and the next one finishes the work (each byte is the old
// one or the new).
void explain_io(std::FILE *err, const char *program, const char *name, int e)
{
    if (!err)
        return;
    const char *text = nullptr;
    if (e == ENOSPC)
        text = why_no_space;
#if defined(EDQUOT)
    else if (e == EDQUOT)
        text = why_quota;
#endif
    else if (e == EROFS)
        text = why_io_read_only;
    else if (e == EIO)
        text = why_io_error;
    else if (e == EFBIG)
        text = why_too_large;
    if (text)
        plat::say(err, text, {program, name, program});
    else
        plat::say(err, why_io_other, {program, name, std::strerror(e), program});
}

// Studies the whole patch file before its target is touched, so that a
// damaged one can never leave the target half-patched, and refuses it
// with its message; size gets the bytes of its blocks, all that may be
// applied, and order the order of their offsets.
int refuse_damaged(std::FILE *con, std::FILE *inp, const char *name, std::int64_t &size, patch::Order &order)
{
    patch::Study c = patch::study(inp, order.learn());
    size = c.end - c.tail;
    switch (c.damage) {
    case patch::Damage::none:
        break;
    case patch::Damage::read_error:
        plat::say(con, read_failure, {name});
        return install_read_error;
    case patch::Damage::cut_short:
        plat::say(con, cut_short,
                  {name, num(c.blocks).c_str(), num(static_cast<std::uint64_t>(c.at)).c_str(),
                   num(static_cast<std::uint64_t>(c.end)).c_str()});
        return install_damaged;
    case patch::Damage::negative_offset:
        plat::say(con, negative_offset, {name, num(c.blocks).c_str(), num(static_cast<std::uint64_t>(c.at)).c_str()});
        return install_damaged;
    }
    if (plat::seek_to(inp, 0) != 0) {
        plat::say(con, read_failure, {name});
        return install_read_error;
    }
    order.settle();
    return install_ok;
}

// The sum of a whole file, by name; false when it cannot be read.
bool sum_of_file(const char *dospath, patch::Sum &s)
{
    std::FILE *f = plat::open_read_regular(plat::host_path(dospath));
    if (!f)
        return false;
    bool ok = patch::sum_of(f, s);
    return std::fclose(f) == 0 && ok;
}

// "Куда вы его дели?" for a file of the kit, as the Part has it, and on
// err which files must lie beside the program: all of them, the check
// files too.
void say_missing(const PatchKit &kit, std::FILE *con, std::FILE *err, const char *name, const std::string &program_dir)
{
    plat::say(con, missing_patch, {name});
    if (!err)
        return;
    plat::say(err, kit_files,
              {kit.program, kit.patch_file[0], kit.patch_file[1], kit.check_file[0], kit.check_file[1]});
    // The kit unpacked as a folder of its own, and run from the game's:
    // the files lie beside the program. Never read from there.
    if (!program_dir.empty() && plat::entry_exists(program_dir + "/" + name) &&
        !plat::same_file(plat::file_id(program_dir), plat::file_id(std::string("."))))
        plat::say(err, beside_program, {kit.program, name, program_dir.c_str()});
}

#if !defined(KIT_SMALL_MEMORY)
// Whether the check file name, of text, is signed by the team's key, as
// name.minisig beside it says (invariant P6); install_ok when it is, and
// signer gets the key and the trusted comment. Otherwise the status to
// refuse with: install_not_team, said on con with why on err, unless
// quiet (for a check file that the program's own checks vouch for); a
// signature that is there but cannot be opened or read is never taken
// for a missing one.
int signed_by_team(const PatchKit &kit, std::FILE *con, std::FILE *err, const sig::PublicKey &team, const char *name,
                   const std::string &text, bool quiet, std::string &signer)
{
    const std::string sig_name = std::string(name) + ".minisig";
    const std::string path = plat::host_path(sig_name.c_str());
    std::FILE *f = plat::open_read_regular(path);
    int e = errno;
    std::string signature;
    const bool read = f != nullptr;
    // A few lines: anything longer is no signature.
    const plat::Small got = read ? plat::read_small(f, 4096, signature) : plat::Small::ok;
    if (read && ((std::fclose(f) != 0) | (got == plat::Small::read_error))) {
        plat::say(con, read_failure, {sig_name.c_str()});
        return install_read_error;
    }
    if (!read && plat::entry_exists(path)) {
        plat::say(con, open_failure, {sig_name.c_str()});
        explain_read(err, kit.program, sig_name.c_str(), path, e);
        return install_no_patch;
    }
    sig::Signed info;
    const sig::Verdict v =
        read && got == plat::Small::ok ? sig::verify(team, text, signature, info) : sig::Verdict::damaged;
    if (read && v == sig::Verdict::good) {
        signer = info.trusted_comment; // minisign's fields are tab-separated
        for (char &c : signer)
            c = c == '\t' ? ' ' : c;
        return install_ok;
    }
    if (quiet)
        return install_not_team;
    plat::say(con, not_team, {name});
    if (!err)
        return install_not_team;
    const std::string ours = sig::id_text(team.id), theirs = sig::id_text(info.signer);
    if (!read)
        plat::say(err, why_unsigned, {kit.program, name, sig_name.c_str(), ours.c_str()});
    else if (v == sig::Verdict::other_key)
        plat::say(err, why_other_key, {kit.program, name, theirs.c_str(), ours.c_str()});
    else if (v == sig::Verdict::bad_signature)
        plat::say(err, why_bad_signature, {kit.program, name, sig_name.c_str()});
    else
        plat::say(err, why_signature_damaged, {kit.program, sig_name.c_str()});
    return install_not_team;
}
#endif

// Both check files, or none; either found damaged is refused. Only a
// check file with nothing under its name is missing: one that is there
// but cannot be opened (a folder, a FIFO, a link to nothing, no read
// permission) refuses the kit, never makes it one without checks. With
// the check files built into the program, one that is missing is taken
// from there, and one that is there must say the same. With the team's
// key (invariant P6), a check file that is there must be signed by it,
// or say what the program's own says; one signed is taken even where
// the program's own differ (a later kit of the team's); and a kit with
// no check files at all is refused.
int read_check_files(const PatchKit &kit, std::FILE *con, std::FILE *err, const Builtin &b,
                     const std::string &program_dir, patch::CheckFile (&sums)[2], bool &present)
{
    const char *const *builtin = b.checks;
    std::FILE *f[2];
    bool there[2];
    int why[2];
    patch::CheckFile own[2];
    for (int k = 0; k < 2; ++k) {
        std::string path = plat::host_path(kit.check_file[k]);
        f[k] = plat::open_read_regular(path);
        why[k] = errno;
        there[k] = f[k] || plat::entry_exists(path);
        if (builtin && patch::parse_text(builtin[k], own[k]) != patch::Parsed::ok)
            builtin = nullptr; // the build checked them: never so
    }
#if !defined(KIT_SMALL_MEMORY)
    sig::PublicKey team;
    const bool keyed = b.public_key != nullptr;
    // The build checked it: never refused, but if so, nothing passes.
    const bool key_read = keyed && sig::parse_public_key(b.public_key, team);
    KIT_ASSERT(!keyed || key_read, "P6, the team's key built in is a minisign public key");
    std::string signers;
#endif
    present = there[0] || there[1] || builtin;
    int status = install_ok;
#if !defined(KIT_SMALL_MEMORY)
    if (keyed && !present) {
        plat::say(con, not_team, {kit.check_file[0]});
        if (err)
            plat::say(err, why_no_checks, {kit.program, kit.check_file[0], kit.check_file[1]});
        status = install_not_team;
    }
#endif
    for (int k = 0; k < 2 && present && status == install_ok; ++k) {
        if (!there[k] && builtin) {
            sums[k] = own[k];
            continue;
        }
        if (!there[k]) {
            say_missing(kit, con, err, kit.check_file[k], program_dir);
            status = install_no_patch;
            break;
        }
        if (!f[k]) {
            plat::say(con, open_failure, {kit.check_file[k]});
            explain_read(err, kit.program, kit.check_file[k], plat::host_path(kit.check_file[k]), why[k]);
            status = install_no_patch;
            break;
        }
        std::string text;
        patch::Parsed parsed = patch::read_text(f[k], text);
        if (parsed == patch::Parsed::ok)
            parsed = patch::parse_text(text, sums[k]);
        const bool as_own = builtin && parsed == patch::Parsed::ok && sums[k].patch == own[k].patch &&
                            sums[k].before == own[k].before && sums[k].after == own[k].after;
        switch (parsed) {
        case patch::Parsed::ok:
#if !defined(KIT_SMALL_MEMORY)
            if (keyed) {
                std::string signer;
                status = key_read ? signed_by_team(kit, con, err, team, kit.check_file[k], text, as_own, signer)
                                  : install_not_team;
                if (status == install_ok)
                    signers += (signers.empty() ? "ID " + sig::id_text(team.id) + ": " : "; ") + signer;
                else if (as_own)
                    status = install_ok; // what the program's own checks say
                if (status == install_ok && signer.empty())
                    sums[k] = own[k];
                break;
            }
#endif
            if (builtin && !as_own) {
                plat::say(con, kit_mixup, {kit.check_file[k], kit.program});
                status = install_damaged;
            } else if (builtin) {
                sums[k] = own[k]; // the program's own, digests and all, whatever the file lacks
            }
            break;
        case patch::Parsed::damaged:
            plat::say(con, check_damaged, {kit.check_file[k]});
            if (err)
                plat::say(err, why_check_damaged, {kit.program, kit.check_file[k]});
            status = install_damaged;
            break;
        case patch::Parsed::read_error:
            plat::say(con, read_failure, {kit.check_file[k]});
            status = install_read_error;
            break;
        }
    }
    for (int k = 0; k < 2; ++k) {
        if (f[k] && std::fclose(f[k]) != 0 && status == install_ok) {
            plat::say(con, read_failure, {kit.check_file[k]});
            status = install_read_error;
        }
    }
#if !defined(KIT_SMALL_MEMORY)
    if (b.signer)
        *b.signer = status == install_ok ? signers : std::string();
#endif
    // D1 needs the digests: check files of the first kind guard against
    // damage only, which the player is told before a byte is written.
    if (status == install_ok && present && err && !plat::small_memory && (sums[0].version == 1 || sums[1].version == 1))
        plat::say(err, crc_only, {kit.program});
    return status;
}

// read_check_files, and whose key signed the kit, on err.
int read_checks(const PatchKit &kit, std::FILE *con, std::FILE *err, const Builtin &builtin,
                const std::string &program_dir, patch::CheckFile (&sums)[2], bool &present)
{
#if defined(KIT_SMALL_MEMORY)
    return read_check_files(kit, con, err, builtin, program_dir, sums, present);
#else
    std::string signer;
    Builtin b = builtin;
    if (!b.signer)
        b.signer = &signer;
    int status = read_check_files(kit, con, err, b, program_dir, sums, present);
    if (status == install_ok && err && !b.signer->empty())
        plat::say(err, kit_signer, {kit.program, plat::shown(*b.signer).c_str()});
    return status;
#endif
}

struct Pair {
    std::FILE *inp = nullptr, *outp = nullptr;
    std::int64_t size = 0; // bytes of the patch file that may be applied
    patch::Order order;    // its blocks by offset
    // For the checks: its patch file and target passed every check of
    // the check file (P1); it was written, flushed, closed and, with a
    // check file, read back (P4).
    KIT_FOR_CHECKS(bool checked = false; bool finished = false;)
};

// Whether the target, of sum t and open as exe, is what a run that
// stopped part way left (killed, or the power gone): the patch turns it
// into the after version, and finishing it is safe. install_ok when it
// is, install_other_version when not; exe is read by position, and the
// patch file read again from its start.
int stopped_part_way(std::FILE *con, const char *target, const char *name, Pair &p, std::FILE *exe, const patch::Sum &t,
                     const patch::Sum &after)
{
    // The game's executables are about a megabyte; a check file that
    // names a far larger result is no reason to hold it all.
    constexpr std::uint64_t most = 256 << 20;
    if (t.size > after.size || after.size > most)
        return install_other_version;
    patch::Sum s;
    patch::Loop r = patch::sum_applied(p.inp, exe, static_cast<std::int64_t>(t.size),
                                       static_cast<std::int64_t>(after.size), p.size, s);
    if (r == patch::Loop::target_read_error) {
        plat::say(con, read_failure, {target});
        return install_read_error;
    }
    if (plat::seek_to(p.inp, 0) != 0 || r == patch::Loop::read_error || r == patch::Loop::cut_short) {
        plat::say(con, read_failure, {name});
        return install_read_error;
    }
    return r == patch::Loop::done && s == after ? install_ok : install_other_version;
}

// Opens a pair's patch file, only a regular file (a FIFO would stop the
// run at the open, an endless device keep it reading for ever); a file
// that is there but cannot be opened is never a missing one.
int open_patch(const PatchKit &kit, std::FILE *con, std::FILE *err, const std::string &program_dir, const char *name,
               Pair &p)
{
    std::string patch_path = plat::host_path(name);
    p.inp = plat::open_read_regular(patch_path);
    if (p.inp)
        return install_ok;
    int e = errno;
    if (e == EMFILE || e == ENFILE || plat::entry_exists(patch_path)) {
        plat::say(con, open_failure, {name});
        explain_read(err, kit.program, name, patch_path, e);
    } else {
        say_missing(kit, con, err, name, program_dir);
    }
    return install_no_patch;
}

// The opened patch file against its check file, then studied whole for
// damage; on damage, both sums and what to do.
int check_patch(const PatchKit &kit, std::FILE *con, std::FILE *err, const char *name, const patch::CheckFile *sums,
                Pair &p)
{
    patch::Sum s;
    if (sums && (!patch::sum_of(p.inp, s) || plat::seek_to(p.inp, 0) != 0)) {
        plat::say(con, read_failure, {name});
        return install_read_error;
    }
    if (sums && s != sums->patch) {
        if (s.size != sums->patch.size)
            plat::say(con, sum_mismatch, {name, num(s.size).c_str(), num(sums->patch.size).c_str()});
        else // two equal sizes would tell the player nothing
            plat::say(con, sum_content, {name, num(s.size).c_str()});
        // A copy cut short on a full disk: room first, then the kit.
        std::int64_t room = plat::disk_room(plat::host_path(name));
        bool full =
            s.size < sums->patch.size && room >= 0 && static_cast<std::uint64_t>(room) < sums->patch.size - s.size;
        if (patch::forged(s, sums->patch) && err)
            plat::say(err, why_forged, {kit.program, name});
        else
            say_sums(err, full ? why_damaged_full : why_damaged, kit.program, name, s, sums->patch);
        return install_damaged;
    }
    return refuse_damaged(con, p.inp, name, p.size, p.order);
}

enum class State { before, after, part_way };

// The target's state, from its sum t: as the patch finds it or leaves it
// (a run again writes the same bytes), or part way there; install_ok,
// else another version, said with both sums and what to do.
int judge_target(const PatchKit &kit, std::FILE *con, std::FILE *err, int coint, const patch::CheckFile &sums,
                 std::FILE *exe, const patch::Sum &t, Pair &p, State &state)
{
    const char *target = target_file[coint], *name = kit.patch_file[coint];
    if (t == sums.before || t == sums.after) {
        state = t == sums.before ? State::before : State::after;
        return install_ok;
    }
    state = State::part_way;
    if (int s = stopped_part_way(con, target, name, p, exe, t, sums.after); s != install_other_version)
        return s;
    if (t.size != sums.before.size)
        plat::say(con, other_size, {target, num(t.size).c_str(), num(sums.before.size).c_str()});
    else
        plat::say(con, other_content, {target, num(t.size).c_str()});
    if ((patch::forged(t, sums.before) || patch::forged(t, sums.after)) && err)
        plat::say(err, why_forged, {kit.program, target});
    else
        say_sums(err, why_other_version, kit.program, target, t, sums.before);
    return install_other_version;
}

// Opens pair coint's target, then its patch file, as the messages
// expect, and studies the patch file; with a check file, the patch file
// and the target are checked against it too.
int open_pair(const PatchKit &kit, std::FILE *con, std::FILE *err, const std::string &program_dir, int coint,
              const patch::CheckFile *sums, Pair &p)
{
    const char *target = target_file[coint], *name = kit.patch_file[coint];
    std::string path = plat::host_path(target);
    p.outp = plat::open_update(path);
    if (!p.outp) {
        int e = errno;
        plat::Refusal why = plat::update_refusal(path, e);
        plat::say(con, open_failure, {target});
        if (coint == 0)
            plat::say(con, directory_hint);
        // Run inside a folder of the game's (veq2exe, say), where the kit
        // lies above too; or inside the kit's own folder, unpacked there.
        if (coint == 0 && why == plat::Refusal::missing && err && plat::entry_exists(plat::host_path("..\\veq2exe")) &&
            plat::entry_exists(plat::host_path("..\\veqexe")))
            plat::say(err,
                      plat::entry_exists(plat::host_path((std::string("..\\") + kit.patch_file[0]).c_str()))
                          ? go_up
                          : game_above,
                      {kit.program});
        // Started by its path from another folder: the game is the
        // program's own, but only the working folder is ever patched.
        if (coint == 0 && why == plat::Refusal::missing && err && !program_dir.empty() &&
            plat::entry_exists(program_dir + "/veq2exe") && plat::entry_exists(program_dir + "/veqexe") &&
            !plat::same_file(plat::file_id(program_dir), plat::file_id(std::string("."))))
            plat::say(err, start_there, {kit.program, program_dir.c_str(), program_dir.c_str(), kit.program});
        explain(err, kit.program, target, why, e);
        return install_no_target;
    }
    if (int status = open_patch(kit, con, err, program_dir, name, p); status != install_ok)
        return status;
    // One file under both names (a hard link): its own blocks would
    // rewrite the blocks still to be read.
    if (plat::same_file(plat::file_id(p.outp), plat::file_id(p.inp))) {
        plat::say(con, open_failure, {target});
        if (err)
            plat::say(err, why_same, {kit.program, target, name});
        return install_no_target;
    }
    // A backup made as a hard link (ln, cp -l) is the same file: it would
    // be patched too, and stop being a copy.
    if (plat::FileId id = plat::file_id(p.outp); id.valid && id.regular && id.links > 1) {
        plat::say(con, open_failure, {target});
        if (err)
            plat::say(err, why_linked, {kit.program, target});
        return install_no_target;
    }
    int status = check_patch(kit, con, err, name, sums, p);
    if (status != install_ok || !sums)
        return status;
    // The target as it is open to be written, through its own
    // descriptor: a name changed since the open cannot lend another
    // file's sums (P1).
    patch::Sum t;
    if (!patch::sum_at(p.outp, t)) {
        plat::say(con, read_failure, {target});
        return install_read_error;
    }
    State state;
    status = judge_target(kit, con, err, coint, *sums, p.outp, t, p, state);
    KIT_FOR_CHECKS(p.checked = status == install_ok;)
    return status;
}

// The block loop over a studied patch file, its failure said. When
// given, changed tells a patch file that another program changed after
// the study from one that failed to be read, and failed names the file
// whose call failed.
int apply_said(std::FILE *con, std::FILE *inp, std::FILE *outp, std::int64_t size, patch::Order &order,
               const char *inp_file, const char *outp_file, bool *changed = nullptr, const char **failed = nullptr)
{
    patch::Loop r = patch::apply(inp, outp, size, order);
    const int e = errno; // the failed call's, for the cause line after the message
    struct Keep {
        int e;
        ~Keep() { errno = e; }
    } keep{e};
    switch (r) {
    case patch::Loop::done:
        return install_ok;
    case patch::Loop::read_error:
        plat::say(con, read_failure, {inp_file});
        return install_read_error;
    case patch::Loop::cut_short: // the file shrank after it was studied
    case patch::Loop::changed:
        plat::say(con, read_failure, {inp_file});
        if (changed)
            *changed = true;
        return install_read_error;
    case patch::Loop::target_read_error:
        plat::say(con, read_failure, {outp_file});
        if (failed)
            *failed = outp_file;
        return install_read_error;
    case patch::Loop::write_error:
        plat::say(con, write_failure, {outp_file});
        return install_write_error;
    }
    return install_ok;
}

// Applies an opened pair and closes it; with a check file, the target is
// read back and must be as the check file says it ends.
int apply_opened(const PatchKit &kit, std::FILE *con, std::FILE *err, int coint, const patch::CheckFile *sums, Pair &p)
{
    const char *target = target_file[coint], *name = kit.patch_file[coint];
    KIT_ASSERT(!sums || p.checked, "P1, a pair with a check file applied only once checked");
    bool changed = false;
    const char *failed = name; // a read's file, unless the loop says the executable's
    int status = apply_said(con, p.inp, p.outp, p.size, p.order, name, target, &changed, &failed);
    int e = errno; // the failed call's
    // On the disk before the read-back and before "OK": a power cut
    // after the message cannot leave a part-written game.
    if (status == install_ok && plat::flush_to_disk(p.outp) != 0) {
        e = errno;
        plat::say(con, write_failure, {target});
        status = install_write_error;
    }
    if (std::fclose(p.inp) != 0 && status == install_ok) {
        e = errno;
        plat::say(con, read_failure, {name});
        status = install_read_error;
    }
    if (plat::close_checked(p.outp) != 0 && status != install_write_error) {
        if (status == install_ok) {
            e = errno;
            status = install_write_error;
        }
        plat::say(con, write_failure, {target});
    }
    p = {};
    patch::Sum t;
    bool read_back = true;
    if (status == install_ok && sums && (!(read_back = sum_of_file(target, t)) || t != sums->after)) {
        e = read_back ? EIO : errno;
        plat::say(con, write_failure, {target});
        status = install_write_error;
    }
    if (changed && err)
        plat::say(err, why_changed, {kit.program, name, kit.program});
    else if (status == install_write_error || status == install_read_error)
        explain_io(err, kit.program, status == install_write_error ? target : failed, e);
    KIT_FOR_CHECKS(p.finished = status == install_ok;)
    return status;
}

// Why tactical.exe's lock is busy: another run, which is worth waiting
// for, or another program, which must be closed; when the system does
// not say which, both.
void say_locked(const PatchKit &kit, std::FILE *con, std::FILE *err, const plat::LockHolder &holder)
{
    const bool ours = holder.name == "install" || holder.name == "uninstall" || holder.name == "install.exe" ||
                      holder.name == "uninstall.exe";
    if (holder.pid > 0 && !ours) {
        plat::say(con, open_failure, {target_file[0]});
        if (err)
            plat::say(err, why_locked,
                      {kit.program, target_file[0], plat::shown(holder.name).c_str(),
                       num(static_cast<std::uint64_t>(holder.pid)).c_str(), kit.program});
        return;
    }
    plat::say(con, another_run);
    if (holder.pid == 0 && err)
        plat::say(err, why_locked_unknown, {kit.program, target_file[0]});
}

// Closes what a refused pair left open; nothing was written to it.
void close_unused(Pair &p)
{
    for (std::FILE *f : {p.inp, p.outp})
        if (f)
            std::fclose(f);
    p = {};
}

} // namespace

int install_pair(std::FILE *con, std::FILE *inp, std::FILE *outp, const char *inp_file, const char *outp_file)
{
    std::int64_t size = 0;
    patch::Order order;
    int status = refuse_damaged(con, inp, inp_file, size, order);
    return status != install_ok ? status : apply_said(con, inp, outp, size, order, inp_file, outp_file);
}

const char *target_words(TargetWords which) { return which == TargetWords::open ? open_failure : write_failure; }

int patch_run(const PatchKit &kit, std::FILE *con, std::FILE *err, const Builtin &builtin,
              const std::string &program_dir)
{
    plat::say(con, kit.banner);
    plat::Progress progress(con); // the sums and the windows tell it
    // One run on a game at a time, for the whole run: two at once would
    // mix their bytes.
    plat::FileLock lock;
    if (plat::lock_file(plat::host_path(target_file[0]), lock_wait_ms, lock) == plat::Locked::busy) {
        say_locked(kit, con, err, plat::lock_holder(plat::host_path(target_file[0])));
        return plat::Reporter{kit.program, con, err, "", 1, lost_output}.finish(install_no_target,
                                                                                install_console_error);
    }
    patch::CheckFile sums[2];
    bool checked = false;
    int status = read_checks(kit, con, err, builtin, program_dir, sums, checked);
    // Linked executables refused before either is written, with check
    // files or without (open_pair asks again of the open file).
    for (int coint = 0; coint < 2 && status == install_ok; ++coint) {
        plat::FileId id = plat::file_id(plat::host_path(target_file[coint]));
        if (id.valid && id.regular && id.links > 1 &&
            !plat::same_file(id, plat::file_id(plat::host_path(kit.patch_file[coint])))) { // said in open_pair
            plat::say(con, open_failure, {target_file[coint]});
            if (err)
                plat::say(err, why_linked, {kit.program, target_file[coint]});
            status = install_no_target;
        }
    }
    if (status == install_ok && !checked && err)
        plat::say(err, unchecked, {kit.program}); // a kit of the first kind: said before a byte is written
    Pair p[2];
    if (checked) {
        // Every check before the first write, so that a refused second
        // pair leaves the first executable untouched too.
        for (int coint = 0; coint < 2 && status == install_ok; ++coint)
            status = open_pair(kit, con, err, program_dir, coint, &sums[coint], p[coint]);
        KIT_ASSERT(status != install_ok || (p[0].checked && p[1].checked), "P1, both pairs checked before a write");
        for (int coint = 0; coint < 2 && status == install_ok; ++coint)
            status = apply_opened(kit, con, err, coint, &sums[coint], p[coint]);
    } else {
        // coint: the pair's number, 0 for tactical.exe, 1 for worldmap.exe.
        for (int coint = 0; coint < 2 && status == install_ok; ++coint) {
            status = open_pair(kit, con, err, program_dir, coint, nullptr, p[coint]);
            if (status == install_ok)
                status = apply_opened(kit, con, err, coint, nullptr, p[coint]);
        }
    }
    KIT_ASSERT(status != install_ok || (p[0].finished && p[1].finished), "P4, \"OK\" only once both are finished");
    for (Pair &pair : p)
        close_unused(pair);
    if (status == install_ok)
        plat::say(con, kit.success);
    return plat::Reporter{kit.program, con, err, "", 1, lost_output}.finish(status, install_console_error);
}

namespace {

// One pair judged for --check, nothing written: its patch file against
// the check file, studied for damage, and its executable's state; an
// InstallStatus, with state set when it is install_ok.
int check_pair(const PatchKit &kit, std::FILE *con, std::FILE *err, const std::string &program_dir, int coint,
               const patch::CheckFile &sums, State &state)
{
    const char *target = target_file[coint];
    std::string path = plat::host_path(target);
    plat::Input exe(plat::open_read_regular(path));
    if (!exe) {
        int e = errno;
        plat::say(con, open_failure, {target});
        if (coint == 0 && !plat::entry_exists(path))
            plat::say(con, directory_hint);
        explain_read(err, kit.program, target, path, e);
        return install_no_target;
    }
    Pair p;
    int status = open_patch(kit, con, err, program_dir, kit.patch_file[coint], p);
    plat::Input inp(p.inp);
    if (status == install_ok)
        status = check_patch(kit, con, err, kit.patch_file[coint], &sums, p);
    patch::Sum t;
    if (status == install_ok && !patch::sum_of(exe.get(), t)) {
        plat::say(con, read_failure, {target});
        status = install_read_error;
    }
    return status == install_ok ? judge_target(kit, con, err, coint, sums, exe.get(), t, p, state) : status;
}

} // namespace

int patch_check(const PatchKit &kit, std::FILE *con, std::FILE *err, const Builtin &builtin,
                const std::string &program_dir)
{
    plat::say(con, kit.banner);
    plat::Progress progress(con);
    patch::CheckFile sums[2];
    bool checked = false;
    int status = read_checks(kit, con, err, builtin, program_dir, sums, checked);
    if (status == install_ok && !checked) {
        plat::say(con, no_checks);
        status = install_no_patch;
    }
    State state[2] = {};
    for (int coint = 0; coint < 2 && status == install_ok; ++coint)
        status = check_pair(kit, con, err, program_dir, coint, sums[coint], state[coint]);
    if (status == install_ok) {
        plat::say(con, kit_whole, {kit.patch_file[0], kit.patch_file[1], kit.check_file[0], kit.check_file[1]});
        for (int coint = 0; coint < 2; ++coint) {
            // The words are message text, the name and the program's name arguments.
            plat::say(con, "%s: ", {target_file[coint]});
            plat::say(con,
                      state[coint] == State::before  ? kit.state_before
                      : state[coint] == State::after ? kit.state_after
                                                     : state_part_way,
                      {kit.program});
            plat::say(con, ".\n");
        }
        // Both as the patch finds them, or leaves them; any mix is a run
        // that stopped between its blocks or between the pairs.
        bool ready = state[0] == State::before && state[1] == State::before;
        bool already = state[0] == State::after && state[1] == State::after;
        status = ready ? install_ok : already ? install_already : install_part_way;
        plat::say(con, ready ? verdict_ready : already ? verdict_already : verdict_part_way, {kit.program});
    }
    return plat::Reporter{kit.program, con, err, "", 1, lost_output}.finish(status, install_console_error);
}

int patch_main(const PatchKit &kit, int argc, char **argv, std::FILE *con, std::FILE *err, const Builtin &builtin)
{
    if (argc == 2 && std::string(argv[1]) == "--check")
        return patch_check(kit, con, err, builtin, plat::program_dir(argv[0]));
    if (argc < 2)
        return patch_run(kit, con, err, builtin, plat::program_dir(argc > 0 && argv ? argv[0] : nullptr));
    plat::Asked asked = plat::asked(argc, argv);
    int status = install_ok;
    if (asked == plat::Asked::help) {
        plat::say(con, kit.usage);
    } else if (asked == plat::Asked::version) {
        plat::say(con, "%s\n", {plat::version_line(kit.program).c_str()});
    } else {
        // Part of what a player means, such as --undo, must never run.
        plat::say(con, kit.usage);
        plat::say(con, not_understood, {argv[asked == plat::Asked::misused ? 2 : 1]});
        status = install_usage;
    }
    return plat::Reporter{kit.program, con, err, "", 1, lost_output}.finish(status, install_console_error);
}
