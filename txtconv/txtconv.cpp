// txtconv: converts a code page 866 Russian text into the game's own text
// encoding, one byte at a time.

#include "txtconv.h"

#include "platform.h"

#include <string>

#ifndef KIT_VERSION
#define KIT_VERSION "unknown"
#endif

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
                     "\n"
                     "  txtconv --help, txtconv --version\n";

// The game's codes for the bytes 0x80 to 0xFF. Letters take the code of
// the Latin letter on their key of the Russian layout; Б Ж Х Ъ Э Ю, on
// punctuation keys, take 0x80 to 0x8B. Bytes with no letter of their own
// get the nearest the game can show: Ё and ё the codes of Е and е, the
// no-break space a space, all others '?'.
constexpr std::uint16_t mas[128] = {
    0x46, 0x81, 0x44, 0x55, 0x4C, 0x54, 0x83, 0x50, // 80 А Б В Г Д Е Ж З
    0x42, 0x51, 0x52, 0x4B, 0x56, 0x59, 0x4A, 0x47, // 88 И Й К Л М Н О П
    0x48, 0x43, 0x4E, 0x45, 0x41, 0x85, 0x57, 0x58, // 90 Р С Т У Ф Х Ц Ч
    0x49, 0x4F, 0x87, 0x53, 0x4D, 0x89, 0x8B, 0x5A, // 98 Ш Щ Ъ Ы Ь Э Ю Я
    0x66, 0x80, 0x64, 0x75, 0x6C, 0x74, 0x82, 0x70, // A0 а б в г д е ж з
    0x62, 0x71, 0x72, 0x6B, 0x76, 0x79, 0x6A, 0x67, // A8 и й к л м н о п
    0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, // B0 box drawing
    0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, // B8
    0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, // C0
    0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, // C8
    0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, // D0
    0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, // D8
    0x68, 0x63, 0x6E, 0x65, 0x61, 0x84, 0x77, 0x78, // E0 р с т у ф х ц ч
    0x69, 0x6F, 0x86, 0x73, 0x6D, 0x88, 0x8A, 0x7A, // E8 ш щ ъ ы ь э ю я
    0x54, 0x74, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, // F0 Ё ё Є є Ї ї Ў ў
    0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x20, // F8 ° ∙ · √ № ¤ ■ nbsp
};

constexpr bool has_letter(unsigned chr) { return chr < 0xB0 || (chr >= 0xE0 && chr < 0xF0); }

constexpr int none = -1, failed = -2;

// The input, with the step back kept here rather than as a seek: one
// byte is handed out again, so any stream works, pipes included, and no
// system call is made per line. It also counts lines for the warning.
struct Input {
    std::FILE *f;
    int again = none;        // the byte to hand out again, or none, or failed
    int last = none;         // the last byte read from f
    std::uint64_t count = 0; // bytes read from f
    std::uint64_t lines = 0; // line feeds among them
    std::uint64_t line_start = 0;

    int get()
    {
        if (again != none) {
            if (again == failed)
                return EOF; // a read error ends the input for good
            int c = again;
            again = none;
            return c;
        }
        int c = plat::getb(f);
        if (c == EOF) {
            if (std::ferror(f))
                again = failed;
            return EOF;
        }
        last = c;
        ++count;
        if (c == '\n') {
            ++lines;
            line_start = count;
        }
        return c;
    }

    // The next get yields the last byte read again: the look-ahead byte,
    // or at the end of the input its last byte.
    void step_back()
    {
        if (again == none)
            again = last;
    }

    bool read_failed() const { return again == failed; }
};

// The translation step: the code for chr, which in may just have read.
unsigned translate(unsigned chr, Input &in, Unmapped &unmapped)
{
    if (chr > 0x7F) {
        if (!has_letter(chr) && unmapped.count++ == 0) {
            // chr is always the last byte read from the file.
            unmapped.line = in.lines + 1;
            unmapped.column = in.count - in.line_start;
        }
        return mas[chr - 0x80];
    }
    switch (chr) {
    case 0x0D: {
        int dropped = in.get(); // the LF of a CR LF
        int ahead = in.get();
        if (ahead == 0x0C) {
            in.get(); // the line end behind the FF
            in.get();
            return 0x00;
        }
        // With nothing behind the CR at all, a step back would bring the
        // CR itself back, for ever: the run ends behind it instead.
        if (ahead != EOF || dropped != EOF)
            in.step_back();
        return 0x20;
    }
    case 0x5B:
        in.get();
        in.get();
        return 0x0A;
    case 0x5D:
        return 0x09;
    case 0x5F:
        return 0x02;
    default:
        return chr;
    }
}

// The translation step's result for every byte that needs nothing but a
// look-up, worked out once; the others are marked for translate().
struct Fast {
    unsigned char code[256];
    bool simple[256];
};

constexpr Fast make_fast()
{
    Fast f{};
    for (unsigned c = 0; c < 256; ++c) {
        f.code[c] = static_cast<unsigned char>(c > 0x7F ? mas[c - 0x80] : c);
        f.simple[c] = c <= 0x7F || has_letter(c);
    }
    f.code[0x5D] = 0x09;
    f.code[0x5F] = 0x02;
    f.simple[0x0D] = f.simple[0x5B] = false;
    return f;
}

constexpr Fast fast = make_fast();

} // namespace

Conv convert(std::FILE *inp, std::FILE *outp, Unmapped &unmapped)
{
    Input in{inp};
    for (;;) {
        int c = in.get();
        if (c == EOF)
            return in.read_failed() ? Conv::read_error : Conv::done;
        auto chr = static_cast<unsigned char>(c);
        unsigned out = fast.simple[chr] ? fast.code[chr] : translate(chr, in, unmapped);
        if (plat::putb(static_cast<int>(out & 0xFF), outp) == EOF)
            return Conv::write_error;
    }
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
    } else if (std::FILE *outp = plat::open_write(out_name); !outp) {
        plat::say(con, cannot_open, {files[2]});
        std::fclose(inp);
        status = txtconv_no_output;
    } else {
        bool regular = plat::file_id(outp).regular;
        Unmapped unmapped;
        Conv conv = convert(inp, outp, unmapped);
        if (std::fclose(inp) != 0 && conv == Conv::done)
            conv = Conv::read_error;
        if (plat::close_checked(outp) != 0 && conv == Conv::done)
            conv = Conv::write_error;
        if (conv != Conv::done) {
            plat::say(con, conv == Conv::read_error ? cannot_read : cannot_write,
                      {conv == Conv::read_error ? files[1] : files[2]});
            // A half-converted text must never pass for a whole one.
            if (regular)
                plat::remove_file(out_name);
            status = conv == Conv::read_error ? txtconv_read_error : txtconv_write_error;
        } else if (unmapped.count > 0) {
            plat::uprintf(err,
                          "txtconv: %s: %llu byte(s) without a code in the game's encoding were replaced,"
                          " the first at line %llu, column %llu\n",
                          files[1], static_cast<unsigned long long>(unmapped.count),
                          static_cast<unsigned long long>(unmapped.line),
                          static_cast<unsigned long long>(unmapped.column));
        }
    }
    if (std::fflush(con) != 0 && status == txtconv_ok)
        status = txtconv_console_error;
    return status;
}
