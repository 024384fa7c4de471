/* A .COM program: one segment, loaded at 0x100 after the PSP, the
   entry point its first byte. The bss is cleared by the start; the heap
   follows it up to __heap_end, and the stack takes the 8 KiB below the
   segment's end. A build whose code and data leave the heap less than
   4 KiB fails here. */
ENTRY(_start)
SECTIONS
{
    . = 0x100;
    .text : { *(.text.start) *(.text .text.*) }
    .rodata : { *(.rodata .rodata.*) }
    .data : {
        *(.data .data.*)
        . = ALIGN(4);
        __init_array_start = .;
        KEEP(*(SORT(.init_array.*))) KEEP(*(.init_array))
        __init_array_end = .;
    }
    .bss (NOLOAD) : { __bss_start = .; *(.bss .bss.* COMMON) . = ALIGN(4); __bss_end = .; }
    __heap_end = 0xFFFC - 0x2000;
    ASSERT(__bss_end + 0x1000 <= __heap_end, "the program, its heap and its stack do not fit in 64 KiB")
    /DISCARD/ : { *(.comment) *(.note*) *(.eh_frame*) *(.gcc_except_table*) }
}
