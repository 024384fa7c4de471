# Inside DOS: the players' install and uninstall as INSTALL.COM and
# UNINSTAL.COM, from the same cores (the patch run, the patch format,
# the check files) over the DOS platform layer and runtime in
# platform/dos; and the DOS players' kit. Included from the top-level
# CMakeLists.txt with the dos-i386 toolchain; nothing else is built.

enable_language(C)
set(KIT_ZLIB_SOURCE "" CACHE PATH "zlib's source folder, for its CRC-32 (apt-get source zlib)")
if(NOT EXISTS "${KIT_ZLIB_SOURCE}/crc32.c")
  message(FATAL_ERROR "KIT_ZLIB_SOURCE must name zlib's source folder (tests/web/zlib-source.sh unpacks it)")
endif()
find_program(KIT_OBJCOPY NAMES llvm-objcopy-14 llvm-objcopy objcopy REQUIRED)

# zlib's CRC-32 a byte at a time: its 1 KiB table, not the 8 KiB of the
# braided one (Z_TESTW empty leaves the braids out).
add_library(dos_zlib STATIC ${KIT_ZLIB_SOURCE}/crc32.c)
target_include_directories(dos_zlib SYSTEM PUBLIC ${KIT_ZLIB_SOURCE})
target_compile_definitions(dos_zlib PRIVATE Z_TESTW=)

# The runtime, the platform layer and the cores, for both programs.
add_library(dos_core STATIC
  platform/dos/start.cpp platform/dos/libc.cpp platform/dos/stdio.cpp platform/dos/heap.cpp
  platform/dos/format.cpp platform/dos/calls.cpp platform/dos/dos.cpp
  platform/console.cpp platform/stream.cpp platform/text.cpp
  patchfile/patchfile.cpp patchfile/checkfile.cpp patchrun/patchrun.cpp)
target_include_directories(dos_core PUBLIC platform platform/dos patchfile patchrun)
target_compile_definitions(dos_core PUBLIC KIT_DOS KIT_SMALL_MEMORY)
target_link_libraries(dos_core PUBLIC dos_zlib)
kit_target(dos_core)

include(cmake/kit-files.cmake)

# A program: the ELF that ld.lld links by platform/dos/dos.ld, and the
# .COM copied out of it into bin/.
file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/bin)
set(KIT_DOS_PROGRAMS "")
foreach(program install uninstall)
  string(TOUPPER ${program} com)
  string(SUBSTRING ${com} 0 8 com) # UNINSTAL: eight letters at most
  add_executable(dos_${program} ${program}/main.cpp ${program}/${program}.cpp ${kit_checks_source})
  target_include_directories(dos_${program} PRIVATE ${program})
  target_link_libraries(dos_${program} PRIVATE dos_core)
  target_link_options(dos_${program} PRIVATE -Wl,-T,${CMAKE_SOURCE_DIR}/platform/dos/dos.ld)
  set_target_properties(dos_${program} PROPERTIES OUTPUT_NAME ${com} SUFFIX .elf LINK_DEPENDS
                        ${CMAKE_SOURCE_DIR}/platform/dos/dos.ld)
  kit_target(dos_${program})
  add_custom_command(TARGET dos_${program} POST_BUILD
    COMMAND ${KIT_OBJCOPY} -O binary $<TARGET_FILE:dos_${program}> ${CMAKE_BINARY_DIR}/bin/${com}.COM
    COMMENT "Copying ${com}.COM out of its ELF")
  list(APPEND KIT_DOS_PROGRAMS ${CMAKE_BINARY_DIR}/bin/${com}.COM)
endforeach()
