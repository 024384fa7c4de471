// The start of a DOS program: the .COM's first byte, its memory laid
// out, the command line as argc and argv, and main's status as the exit
// code (ERRORLEVEL). Ctrl+C and Ctrl+Break are taken: a run is never
// cut between two writes by them (each byte would be old or new anyway,
// and the next run finishes, but the player sees the run end as it
// began). A disk that fails answers "fail" to the call, never DOS's
// own "Abort, Retry, Ignore, Fail?", so that the program says what
// happened and exits with its status.
#include "cp866.h"
#include "dos.h"
#include "runtime.h"

#include <cstdio>
#include <cstring>

// The program's main, which only this start calls.
int main(int argc, char **argv);

namespace dosrt {
void heap_init(void *region, std::size_t n);
void streams_init();
} // namespace dosrt

extern "C" {
extern unsigned char __bss_start[], __bss_end[], __heap_end[]; // dos.ld
extern void (*__init_array_start[])(), (*__init_array_end[])();
volatile std::uint16_t dos_critical_error;
void dos_ctrl_break();
void dos_critical();
[[noreturn]] void dos_start();
}

// The entry point at 0x100. A .COM gets the segment whole only when
// 64 KiB are free, and the programs want 40 KiB above it (dos.h's
// above_paragraphs): else it says so and ends before it touches memory.
asm(R"(
    .section .text.start,"ax",@progbits
    .globl _start
_start:
    cld
    movw 2, %ax
    movw %cs, %bx
    subw %bx, %ax
    cmpw $0x1A00, %ax
    jb 1f
    movl $0xFFFC, %esp
    xorl %ebp, %ebp
    calll dos_start
1:  movw $2f, %dx
    movb $9, %ah
    int $0x21
    movw $0x4C04, %ax
    int $0x21
    # "Недостаточно памяти: нужно 104 КБ." in code page 866
2:  .ascii "\215\245\244\256\341\342\240\342\256\347\255\256 \257\240\254\357\342\250: \255\343\246\255\256 104 \212\201.\r\n$"

    .text
    .globl dos_ctrl_break
dos_ctrl_break:
    iret

    .globl dos_critical
dos_critical:
    movw %di, %cs:dos_critical_error
    movb $3, %al
    iret
)");

namespace {

char line[128];   // the command line's words, each NUL-ended
char program[80]; // the program's own path, from its environment
char *args[33];

unsigned char far_byte(std::uint16_t seg, std::uint16_t off)
{
    unsigned char c;
    asm volatile("pushw %%es\n\tmovw %w1, %%es\n\tmovb %%es:(%%bx), %0\n\tpopw %%es" : "=q"(c) : "r"(seg), "b"(off));
    return c;
}

std::uint16_t psp_word(std::uint16_t off)
{
    auto *p = reinterpret_cast<const unsigned char *>(static_cast<std::uintptr_t>(off));
    return static_cast<std::uint16_t>(p[0] | p[1] << 8);
}

void set_vector(unsigned n, void (*handler)())
{
    dos::Regs r;
    r.ax = 0x2500 | n;
    r.dx = dos::offset(reinterpret_cast<const void *>(handler));
    dos::call(r);
}

[[noreturn]] void leave(int status)
{
    dos::Regs r;
    r.ax = 0x4C00 | (static_cast<unsigned>(status) & 0xFF);
    for (;;)
        dos::call(r);
}

// The words of the command tail (PSP:80h), split at blanks.
int split_command_line()
{
    auto *tail = reinterpret_cast<const unsigned char *>(static_cast<std::uintptr_t>(0x80));
    unsigned n = tail[0] < 127 ? tail[0] : 127;
    int argc = 1;
    bool in_word = false;
    for (unsigned i = 0; i < n; ++i) {
        unsigned char c = tail[1 + i];
        if (c == '\r')
            break;
        bool blank = c == ' ' || c == '\t';
        line[i] = blank ? '\0' : static_cast<char>(c);
        if (!blank && !in_word && argc < 32)
            args[argc++] = &line[i];
        in_word = !blank;
    }
    return argc;
}

// The program's path, which DOS 3 and later put after the environment's
// strings and a word count.
void find_program_path()
{
    std::uint16_t env = psp_word(0x2C);
    std::uint16_t i = 0;
    while (env && i < 0x7FF0 && (far_byte(env, i) || far_byte(env, static_cast<std::uint16_t>(i + 1))))
        ++i;
    std::size_t k = 0;
    if (env && i < 0x7FF0)
        for (std::uint16_t j = static_cast<std::uint16_t>(i + 4); k + 1 < sizeof program; ++j, ++k)
            if (!(program[k] = static_cast<char>(far_byte(env, j))))
                break;
    program[k] = '\0';
}

const char other_code_page[] = "Russian text needs code page 866: type  keyb ru 866  and run this again.\r\n"
                               "Russkiy tekst: naberite  keyb ru 866  i zapustite programmu snova.\r\n";
constexpr const char *old_dos = plat::cp866<"Нужен DOS 3.3 или новее.\r\n">;
constexpr const char *no_memory = plat::cp866<"Не хватает памяти.\r\n">;

} // namespace

extern "C" void dos_start()
{
    for (unsigned char *p = __bss_start; p < __bss_end; ++p)
        *p = 0;
    for (auto *f = __init_array_start; f < __init_array_end; ++f)
        (*f)();
    dosrt::streams_init();
    dosrt::heap_init(__bss_end, dos::offset(__heap_end) - dos::offset(__bss_end));
    dos::Regs v;
    v.ax = 0x3000;
    dos::call(v);
    unsigned major = v.ax & 0xFF, minor = (v.ax >> 8) & 0xFF;
    if (major < 3 || (major == 3 && minor < 30)) {
        std::fwrite(old_dos, 1, std::strlen(old_dos), stderr);
        leave(4);
    }
    // The messages are code page 866; a console that shows another (437,
    // DOSBox's own) turns them into other letters: said first, in ASCII.
    dos::Regs cp;
    cp.ax = 0x6601;
    if (dos::call(cp) && (cp.bx & 0xFFFF) != 866)
        std::fwrite(other_code_page, 1, sizeof other_code_page - 1, stderr);
    set_vector(0x23, dos_ctrl_break);
    set_vector(0x24, dos_critical);
    find_program_path();
    args[0] = program[0] ? program : const_cast<char *>("INSTALL");
    int argc = split_command_line();
    // This is the C runtime's start, whose work is to call main, once.
#pragma clang diagnostic push
#pragma clang diagnostic ignored "-Wmain"
    int status = main(argc, args);
#pragma clang diagnostic pop
    std::fflush(stdout);
    leave(status);
}

namespace dosrt {
// Memory runs out only through a bug or a command line longer than the
// segment: said on standard error, and the run ends with nothing more
// written (each executable's bytes are old or new).
void out_of_memory()
{
    std::fwrite(no_memory, 1, std::strlen(no_memory), stderr);
    leave(4);
}
} // namespace dosrt
