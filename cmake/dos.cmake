# Inside DOS: the players' install and uninstall as INSTALL.COM and
# UNINSTAL.COM, from the same cores (the patch run, the patch format,
# the check files) over the DOS platform layer and runtime in
# platform/dos; and the DOS players' kit. Included from the top-level
# CMakeLists.txt with the dos-i386 toolchain; nothing else is built.

find_program(KIT_OBJCOPY NAMES llvm-objcopy-14 llvm-objcopy objcopy REQUIRED)

# The runtime, the platform layer and the cores, for both programs.
add_library(dos_core STATIC ${kit_dos_sources} ${kit_platform_sources} ${kit_patchfile_sources}
  ${kit_patchrun_sources})
target_include_directories(dos_core PUBLIC platform platform/dos patchfile patchrun)
target_compile_definitions(dos_core PUBLIC KIT_DOS KIT_SMALL_MEMORY)
kit_target(dos_core)

include(cmake/kit-files.cmake)

# A program: the ELF that ld.lld links by platform/dos/dos.ld, and the
# .COM copied out of it to com.
function(kit_dos_program target name com)
  add_executable(${target} ${ARGN})
  target_link_libraries(${target} PRIVATE dos_core)
  target_link_options(${target} PRIVATE -Wl,-T,${CMAKE_SOURCE_DIR}/platform/dos/dos.ld)
  set_target_properties(${target} PROPERTIES OUTPUT_NAME ${name} SUFFIX .elf LINK_DEPENDS
                        ${CMAKE_SOURCE_DIR}/platform/dos/dos.ld)
  kit_target(${target})
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND ${KIT_OBJCOPY} -O binary $<TARGET_FILE:${target}> ${com}
    COMMENT "Copying ${name}.COM out of its ELF")
endfunction()

file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/bin ${CMAKE_BINARY_DIR}/tests)
set(KIT_DOS_PROGRAMS "")
foreach(program install uninstall)
  string(TOUPPER ${program} com)
  string(SUBSTRING ${com} 0 8 com) # UNINSTAL: eight letters at most
  kit_dos_program(dos_${program} ${com} ${CMAKE_BINARY_DIR}/bin/${com}.COM
                  ${program}/main.cpp ${kit_${program}_sources} ${kit_checks_source})
  target_include_directories(dos_${program} PRIVATE ${program})
  list(APPEND KIT_DOS_PROGRAMS ${CMAKE_BINARY_DIR}/bin/${com}.COM)
endforeach()
# The streams and the platform layer inside DOS, for tests/dos/run.py;
# never in a kit.
kit_dos_program(dos_streams STREAMS ${CMAKE_BINARY_DIR}/tests/STREAMS.COM tests/dos/streams.cpp)

# The DOS players' kit: the two programs, the patch and check files under
# DOS's upper-case names, and README.TXT in code page 866 with CR LF, all
# at the archive's top, which is unpacked into the game's folder (a folder
# of the kit's own would need an 8.3 name). A build without patch files
# says so in the guide.
find_program(KIT_ICONV iconv REQUIRED)
set(KIT_PLAYERS_DOS VEQ-rusifikaciya-${PROJECT_VERSION}-dos)
file(READ docs/dos-guide.txt dos_guide)
if(NOT KIT_PATCHES)
  file(READ docs/no-patches.txt no_patches)
  string(APPEND dos_guide "\n${no_patches}")
endif()
file(CONFIGURE OUTPUT ${CMAKE_BINARY_DIR}/kit-docs/dos-utf8.txt CONTENT "${dos_guide}" @ONLY NEWLINE_STYLE CRLF)
set(stage ${CMAKE_BINARY_DIR}/kit-dos)
set(kit_files README.TXT INSTALL.COM UNINSTAL.COM)
set(kit_copies "")
foreach(f ${KIT_PATCHES})
  get_filename_component(name ${f} NAME)
  string(TOUPPER ${name} upper)
  list(APPEND kit_files ${upper})
  list(APPEND kit_copies COMMAND ${CMAKE_COMMAND} -E copy ${f} ${stage}/${upper})
endforeach()
add_custom_target(kits
  COMMAND ${CMAKE_COMMAND} -E rm -rf ${stage}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${stage} ${CMAKE_BINARY_DIR}/kits
  COMMAND ${KIT_ICONV} -f UTF-8 -t CP866 -o ${stage}/README.TXT ${CMAKE_BINARY_DIR}/kit-docs/dos-utf8.txt
  COMMAND ${CMAKE_COMMAND} -E copy ${KIT_DOS_PROGRAMS} ${stage}
  ${kit_copies}
  COMMAND ${CMAKE_COMMAND} -E rm -f ${CMAKE_BINARY_DIR}/kits/${KIT_PLAYERS_DOS}.zip
  COMMAND ${CMAKE_COMMAND} -E chdir ${stage} ${CMAKE_COMMAND} -E tar cf ${CMAKE_BINARY_DIR}/kits/${KIT_PLAYERS_DOS}.zip
          --format=zip -- ${kit_files}
  WORKING_DIRECTORY ${CMAKE_BINARY_DIR}
  DEPENDS dos_install dos_uninstall
  COMMENT "Packing the DOS players' kit")
