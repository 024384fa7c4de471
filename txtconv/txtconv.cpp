// txtconv: converts a code page 866 Russian text into the game's own text
// encoding, a block at a time.

#include "txtconv.h"

#include "charsets.h"
#include "cmdline.h"
#include "console.h"
#include "cp866.h"
#include "files.h"
#include "output.h"
#include "warnings.h"

#include <string>

using rules::Conv;
using rules::Warnings;

namespace {

// The p of "аpгументов" is a Latin one: the messages are kept byte for
// byte, for the scripts that match them.
constexpr const char *too_few = plat::cp866<"\nМало аpгументов.\n">;
constexpr const char *too_many = plat::cp866<"\nМного аpгументов.\n">;
const char cannot_open[] = "\nCan't open the file %s\n";
const char same_file[] = "\nCan't write the file %s: it is the input file\n";
const char source_text[] =
    "\nCan't write the file %s: it holds a text, not a game text; delete it first to replace it, or use --force\n";
const char cannot_read[] = "\nCan't read the file %s\n";
const char cannot_write[] = "\nCan't write the file %s\n";
const char strict_refused[] = "\nNothing was written to %s: --strict, and the text has warnings\n";
const char usage[] = "usage: txtconv [--strict] [--force] INPUT OUTPUT\n"
                     "\n"
                     "Converts INPUT, a Russian text in code page 866 with CR LF line ends,\n"
                     "into the game's text encoding, written to OUTPUT. Silent on success.\n"
                     "A line end becomes a space, a form feed alone on a line 0x00, '[' at\n"
                     "the end of a line a line break (0x0A), ']' a tab and '_' the code 0x02.\n"
                     "For a text written in UTF-8, use mktext. A warning is written on\n"
                     "standard error for each kind of silent change; with --strict, a warning\n"
                     "refuses the text and nothing is written. An existing OUTPUT that holds a\n"
                     "text (a byte no game text has, a CR, or INPUT's own extension) is never\n"
                     "replaced, unless --force.\n"
                     "\n"
                     "  txtconv --help, txtconv --version\n";

// Says which other encoding the text seems to be in, and what converts
// it. Returns 1 when it said so, 0 when not, -1 on a failed write.
int say_encoding(std::FILE *err, const char *raw_name, const Warnings &w, rules::Encoding e)
{
    const std::string shown = plat::shown(raw_name);
    const char *name = shown.c_str();
    if (w.utf8_leads > 0 && 2 * w.utf8_leads >= w.unmapped.count)
        return plat::uprintf(err, "txtconv: %s: this looks like a text in UTF-8; mktext converts it\n", name) ? -1 : 1;
    switch (e) {
    case rules::Encoding::windows1251:
    case rules::Encoding::koi8r:
    case rules::Encoding::iso88595:
    case rules::Encoding::maccyrillic:
        return plat::uprintf(err,
                             "txtconv: %s: this looks like a text in %s, not code page 866; mktext --from %s"
                             " converts it\n",
                             name, rules::name_of(e), rules::name_of(e))
                   ? -1
                   : 1;
    case rules::Encoding::utf16le:
    case rules::Encoding::utf16be:
        return plat::uprintf(
                   err, "txtconv: %s: this looks like a text in UTF-16, not code page 866; mktext converts it\n", name)
                   ? -1
                   : 1;
    default:
        return 0;
    }
}

} // namespace

Conv txtconv_convert(std::FILE *inp, std::FILE *outp, Warnings &warnings)
{
    unsigned char block[1 << 16], coded[sizeof block];
    rules::FileInput in{inp, block, coded, sizeof block};
    return rules::convert_by_block(in, outp, warnings);
}

int txtconv_run(int argc, char **files, std::FILE *con, std::FILE *err)
{
    const plat::Reporter report{"txtconv", con, err};
    if (plat::Asked asked = plat::asked(argc, files); asked != plat::Asked::nothing) {
        if (asked == plat::Asked::version)
            plat::say(con, "%s\n", {plat::version_line("txtconv").c_str()});
        else
            plat::say(con, usage, {KIT_VERSION});
        return report.finish(asked == plat::Asked::misused ? txtconv_usage : txtconv_ok, txtconv_console_error);
    }
    // --strict and --force first, so that the words behind are the two
    // file names.
    bool strict = false, force = false;
    for (std::string a; argc > 1 && ((a = files[1]) == "--strict" || a == "--force");) {
        (a == "--strict" ? strict : force) = true;
        files[1] = files[0];
        ++files;
        --argc;
    }
    if (argc < 3) {
        plat::say(con, too_few);
        return report.finish(txtconv_usage, txtconv_console_error);
    }
    if (!*files[1] || !*files[2]) { // an empty name names no file
        plat::say(con, usage, {KIT_VERSION});
        return report.finish(txtconv_usage, txtconv_console_error);
    }
    if (argc > 3)
        plat::say(con, too_many);

    int status = txtconv_ok;
    std::string in_name = files[1], out_name = files[2];
    plat::Input inp(plat::open_read(in_name));
    rules::Encoding guessed = rules::Encoding::unknown;
    const char *why_kept = nullptr;
    if (!inp) {
        plat::say(con, cannot_open, {files[1]});
        status = txtconv_no_input;
    } else if (!rules::guess_file(in_name, guessed)) {
        // Read ahead of the conversion, for the hint of another encoding.
        plat::say(con, cannot_read, {files[1]});
        status = txtconv_read_error;
    } else if (plat::FileId id = plat::file_id(inp.get()); id.regular && plat::same_file(id, plat::file_id(out_name))) {
        // Opening the output would empty the input before it is read.
        plat::say(con, same_file, {files[2]});
        status = txtconv_same_file;
    } else if (plat::Existing old =
                   force ? plat::Existing::none_or_game : rules::existing_output(out_name, in_name, &why_kept);
               old != plat::Existing::none_or_game) {
        // Such as the second of two texts, in txtconv *.866.
        plat::say(con, old == plat::Existing::source_text ? source_text : cannot_open, {files[2]});
        if (old == plat::Existing::source_text)
            plat::uprintf(err, "txtconv: %s: kept: %s\n", plat::shown(files[2]).c_str(), why_kept);
        status = txtconv_no_output;
    } else {
        // A regular output is written beside itself and takes its place
        // only when whole: a failure or a signal leaves the old one.
        const bool had_old = plat::file_id(out_name).regular; // for the words of a failure
        plat::NewFile out(out_name);
        if (!out.open()) {
            plat::say(con, cannot_open, {files[2]});
            plat::uprintf(err, "txtconv: %s: %s\n", plat::shown(files[2]).c_str(), out.why().c_str());
            return report.finish(txtconv_no_output, txtconv_console_error);
        }
        // The loop writes whole blocks of its own: straight to the file.
        std::setvbuf(out.stream(), nullptr, _IONBF, 0);
        Warnings warnings;
        Conv conv = txtconv_convert(inp.get(), out.stream(), warnings);
        if (!inp.close() && conv == Conv::done)
            conv = Conv::read_error;
        int kinds = 0, said = 0;
        if (conv == Conv::done) {
            if ((kinds = rules::report_warnings(err, files[1], warnings)) < 0 ||
                (said = say_encoding(err, files[1], warnings, guessed)) < 0)
                status = txtconv_console_error; // a warning nobody can read
        }
        bool warned = kinds > 0 || said > 0;
        if (conv == Conv::done && strict && warned) {
            out.discard();
            plat::say(con, strict_refused, {files[2]});
            status = txtconv_refused;
        } else if (conv == Conv::done && status == txtconv_ok && out.commit() != 0) {
            conv = Conv::write_error;
        }
        if (conv != Conv::done) {
            int e = errno; // the failed call's
            out.discard();
            plat::say(con, conv == Conv::read_error ? cannot_read : cannot_write,
                      {conv == Conv::read_error ? files[1] : files[2]});
            if (conv == Conv::read_error)
                plat::uprintf(err, "txtconv: %s: %s; nothing was written to %s\n", plat::shown(files[1]).c_str(),
                              plat::cause(e).c_str(), plat::shown(files[2]).c_str());
            else
                plat::uprintf(err, "txtconv: %s: %s%s\n", plat::shown(files[2]).c_str(), plat::cause(e).c_str(),
                              out.in_place() ? ""
                              : had_old      ? "; the old file is kept"
                                             : "; nothing was written");
            status = conv == Conv::read_error ? txtconv_read_error : txtconv_write_error;
        }
    }
    return report.finish(status, txtconv_console_error);
}
