// txtconv: converts a code page 866 Russian text into the game's own text
// encoding, one byte at a time.

#include "txtconv.h"

#include "platform.h"

#include <string>

namespace {

// "\nМало аpгументов.\n" and "\nМного аpгументов.\n", code page 866; the
// p is a Latin one, as it always was.
const char too_few[] = "\n\x8C\xA0\xAB\xAE \xA0p\xA3\xE3\xAC\xA5\xAD\xE2\xAE\xA2.\n";
const char too_many[] = "\n\x8C\xAD\xAE\xA3\xAE \xA0p\xA3\xE3\xAC\xA5\xAD\xE2\xAE\xA2.\n";
const char cannot_open[] = "\nCan't open the file %s\n";
const char same_file[] = "\nCan't write the file %s: it is the input file\n";
const char cannot_read[] = "\nCan't read the file %s\n";
const char cannot_write[] = "\nCan't write the file %s\n";
const char usage[] = "usage: txtconv INPUT OUTPUT\n"
                     "\n"
                     "Converts INPUT, a Russian text in code page 866 with CR LF line ends,\n"
                     "into the game's text encoding, written to OUTPUT. Silent on success.\n"
                     "A line end becomes a space, a form feed alone on a line 0x00, '[' at\n"
                     "the end of a line a line break (0x0A), ']' a tab and '_' the code 0x02.\n"
                     "For a text written in UTF-8, use mktext.\n"
                     "\n"
                     "  txtconv --help, txtconv --version\n";

} // namespace

Conv convert(std::FILE *inp, std::FILE *outp, Warnings &warnings)
{
    rules::FileInput in{inp};
    return rules::convert(in, outp, warnings);
}

int report_warnings(std::FILE *err, const char *prog, const char *name, const Warnings &w)
{
    static const struct {
        rules::Tally Warnings::*tally;
        const char *what;
    } kinds[] = {
        {&Warnings::unmapped, "byte(s) without a code in the game's encoding were replaced by '?'"},
        {&Warnings::bracket, "'[' not at the end of a line: the two bytes behind each were dropped"},
        {&Warnings::lone_lf, "line feed(s) outside a CR LF line end stay line breaks (0x0A) in the game"},
        {&Warnings::lone_ff, "form feed(s) not alone on a line stay 0x0C, which the game does not take for a page break"},
    };
    int bad = 0;
    for (const auto &k : kinds) {
        const rules::Tally &t = w.*k.tally;
        if (t.count > 0)
            bad |= plat::uprintf(err, "%s: %s: %llu %s, the first at line %llu, column %llu\n", prog, name,
                                 static_cast<unsigned long long>(t.count), k.what,
                                 static_cast<unsigned long long>(t.line), static_cast<unsigned long long>(t.column));
    }
    return bad | std::fflush(err) ? -1 : 0;
}

int txtconv_run(int argc, char **files, std::FILE *con, std::FILE *err)
{
    if (argc == 2) {
        std::string a = files[1];
        bool help = a == "--help" || a == "-h" || a == "/?";
        if (help || a == "--version") {
            plat::say(con, help ? usage : "txtconv (veqkit) %s\n", {KIT_VERSION});
            return std::fflush(con) == 0 && !std::ferror(con) ? txtconv_ok : txtconv_console_error;
        }
    }
    if (argc < 3) {
        plat::say(con, too_few);
        return std::fflush(con) == 0 ? txtconv_usage : txtconv_console_error;
    }
    if (argc > 3)
        plat::say(con, too_many);

    int status = txtconv_ok;
    std::string in_name = files[1], out_name = files[2];
    std::FILE *inp = plat::open_read(in_name);
    if (!inp) {
        plat::say(con, cannot_open, {files[1]});
        status = txtconv_no_input;
    } else if (plat::FileId id = plat::file_id(inp); id.regular && plat::same_file(id, plat::file_id(out_name))) {
        // Opening the output would empty the input before it is read.
        plat::say(con, same_file, {files[2]});
        std::fclose(inp);
        status = txtconv_same_file;
    } else {
        // A regular output is written beside itself and takes its place
        // only when whole: a failure or a signal leaves the old one.
        plat::NewFile out(out_name);
        if (!out.open()) {
            plat::say(con, cannot_open, {files[2]});
            std::fclose(inp);
            return std::fflush(con) == 0 ? txtconv_no_output : txtconv_console_error;
        }
        Warnings warnings;
        Conv conv = convert(inp, out.stream(), warnings);
        if (std::fclose(inp) != 0 && conv == Conv::done)
            conv = Conv::read_error;
        if (conv == Conv::done && out.commit() != 0)
            conv = Conv::write_error;
        if (conv != Conv::done) {
            out.discard();
            plat::say(con, conv == Conv::read_error ? cannot_read : cannot_write,
                      {conv == Conv::read_error ? files[1] : files[2]});
            status = conv == Conv::read_error ? txtconv_read_error : txtconv_write_error;
        } else if (report_warnings(err, "txtconv", files[1], warnings) != 0 ||
                   (warnings.utf8_leads > 0 && 2 * warnings.utf8_leads >= warnings.unmapped.count &&
                    plat::uprintf(err, "txtconv: %s: this looks like a text in UTF-8; mktext converts it\n",
                                  files[1]) != 0)) {
            status = txtconv_console_error; // a warning nobody can read
        }
    }
    if (std::fflush(con) != 0 && status == txtconv_ok)
        status = txtconv_console_error;
    return status;
}
