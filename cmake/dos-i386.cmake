# DOS: 16-bit real-mode .COM programs for a 386 or later, compiled by
# clang (-m16: 32-bit instructions with prefixes, which every DOS machine
# that ran the game and every emulator runs), linked by ld.lld and copied
# out of the ELF as a flat binary. The C and C++ headers are the 32-bit
# ones that g++-multilib brings (libstdc++ 12 on Debian 12, 14 on 13); no
# library of theirs is linked.
set(CMAKE_SYSTEM_NAME Generic)
set(CMAKE_SYSTEM_PROCESSOR i386)
set(CMAKE_C_COMPILER clang)
set(CMAKE_CXX_COMPILER clang++)
# Nothing can be linked and run while CMake tries the compiler.
set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)
set(KIT_DOS ON CACHE BOOL "Build the DOS programs")

# Hosted C++ (libstdc++ 14 keeps <string> from freestanding builds), but
# no call taken for a built-in one (-fno-builtin, as -ffreestanding
# would): the C library is platform/dos's own.
set(kit_dos_flags "-m16 -march=i386 -fno-builtin -fno-exceptions -fno-rtti -fno-pic -fno-stack-protector")
# No unwind tables or thread-safe statics (DOS has neither exceptions
# nor threads), and a section a function, so that the link keeps only
# what is called.
string(APPEND kit_dos_flags " -fno-asynchronous-unwind-tables -fno-threadsafe-statics -ffunction-sections")
string(APPEND kit_dos_flags " -fdata-sections")
# The kernel's asm/ headers after the 32-bit ones: from the folder of
# the host compiler's own search list that holds them (Debian keeps them
# in the multiarch folder, /usr/include/x86_64-linux-gnu, which a 32-bit
# target does not search); nothing to add where the list has none.
execute_process(COMMAND clang -E -x c -v - INPUT_FILE /dev/null OUTPUT_QUIET ERROR_VARIABLE kit_search)
string(REGEX REPLACE ".*#include <...> search starts here:\n(.*)End of search list.*" "\\1" kit_search "${kit_search}")
string(REGEX REPLACE "[ \t]*\n[ \t]*" ";" kit_search "${kit_search}")
foreach(dir ${kit_search})
  string(STRIP "${dir}" dir)
  if(dir AND EXISTS "${dir}/asm/types.h")
    string(APPEND kit_dos_flags " -idirafter ${dir}")
    break()
  endif()
endforeach()
set(CMAKE_C_FLAGS_INIT "${kit_dos_flags}")
set(CMAKE_CXX_FLAGS_INIT "${kit_dos_flags}")
# The smallest code: it shares one 64 KiB segment with the data and the
# stack. (At -O2 and -O3 the C library's headers would also inline their
# own getc over their own FILE, which platform/dos/stdio.cpp refuses.)
set(CMAKE_C_FLAGS_RELEASE "-Oz -DNDEBUG" CACHE STRING "Flags of the DOS build")
set(CMAKE_CXX_FLAGS_RELEASE "-Oz -DNDEBUG" CACHE STRING "Flags of the DOS build")
set(CMAKE_EXE_LINKER_FLAGS_INIT "-nostdlib -static -fuse-ld=lld -Wl,--gc-sections")
