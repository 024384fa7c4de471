# The release kits, as components of one set of install() rules, so that
# `cmake --install` and the archives that CPack makes hold the same files:
#   players: install, uninstall, their guide, the patch files, the undo
#            patches and the check files of all four, in one folder;
#   team:    install, txtconv, mktext, mkpatch and their guide.
# KIT_COMPONENTS says which a build packs: a Windows players' kit is
# built for 32-bit x86, which runs on every Windows, the team's for the
# 64-bit build.
# Included from the top-level CMakeLists.txt.

set(KIT_PATCH_DIR "" CACHE PATH
    "Folder with installa.dat, installb.dat, the undo patches uninsta.dat, uninstb.dat, and their .sum check files")
set(KIT_COMPONENTS players team CACHE STRING "The kits this build packs: players, team or both")
if(WIN32)
  set(KIT_PLATFORM windows-${CMAKE_SYSTEM_PROCESSOR})
  set(KIT_GENERATOR ZIP)
  set(KIT_NEWLINES CRLF) # read in Notepad
else()
  set(KIT_PLATFORM linux-${CMAKE_SYSTEM_PROCESSOR})
  set(KIT_GENERATOR TGZ)
  set(KIT_NEWLINES UNIX)
endif()
string(TOLOWER "${KIT_PLATFORM}" KIT_PLATFORM)
# The players' folder and archive say what they are in the players' own
# word, in Latin letters that every unpacker keeps.
set(KIT_PLAYERS VEQ-rusifikaciya-${PROJECT_VERSION}-${KIT_PLATFORM})
set(KIT_TEAM veqkit-team-${PROJECT_VERSION}-${KIT_PLATFORM})

# The patch files, the undo patches and the check files of all four:
# every one, or none. Whether they are sound is checked when the kits
# are built.
set(KIT_PATCH_NAMES installa.dat installb.dat uninsta.dat uninstb.dat installa.sum installb.sum uninsta.sum
    uninstb.sum)
set(KIT_PATCHES "")
if(KIT_PATCH_DIR)
  foreach(f ${KIT_PATCH_NAMES})
    if(NOT EXISTS "${KIT_PATCH_DIR}/${f}")
      message(FATAL_ERROR "KIT_PATCH_DIR ${KIT_PATCH_DIR} lacks a file of the kit: ${f} is missing")
    endif()
    list(APPEND KIT_PATCHES "${KIT_PATCH_DIR}/${f}")
  endforeach()
endif()

# The players' programs carry the kit's check files in them, so that a
# kit that has lost its .sum files is still checked: their text, or
# null for a build without a kit. Written again when a check file
# changes.
set(kit_checks_source ${CMAKE_BINARY_DIR}/kit-checks/builtin_checks.cpp)
set(kit_checks "// Written by the build from KIT_PATCH_DIR; see patchrun/builtin_checks.h.\n#include \"builtin_checks.h\"\n")
foreach(program install uninstall)
  if(program STREQUAL "install")
    set(pair installa.sum installb.sum)
  else()
    set(pair uninsta.sum uninstb.sum)
  endif()
  set(texts "")
  foreach(sum ${pair})
    if(KIT_PATCHES)
      file(READ "${KIT_PATCH_DIR}/${sum}" text HEX)
      string(REGEX REPLACE "([0-9a-f][0-9a-f])" "\\\\x\\1" text "${text}")
      list(APPEND texts "\"${text}\"")
      set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${KIT_PATCH_DIR}/${sum}")
    else()
      list(APPEND texts "nullptr")
    endif()
  endforeach()
  list(JOIN texts ", " texts)
  string(APPEND kit_checks "const char *const builtin_${program}_checks[2] = {${texts}};\n")
endforeach()
file(CONFIGURE OUTPUT ${kit_checks_source} CONTENT "${kit_checks}")
target_sources(install_prog PRIVATE ${kit_checks_source})
target_sources(uninstall PRIVATE ${kit_checks_source})

# The sizes of the executables the kit is made for, from the check
# files, for the guide.
function(kit_size var sum)
  set(size "?")
  if(KIT_PATCH_DIR)
    file(STRINGS "${KIT_PATCH_DIR}/${sum}" line REGEX "^before [0-9]+ ")
    string(REGEX REPLACE "^before ([0-9]+) .*" "\\1" size "${line}")
  endif()
  set(${var} "${size}" PARENT_SCOPE)
endfunction()
kit_size(KIT_TACTICAL_SIZE installa.sum)
kit_size(KIT_WORLDMAP_SIZE installb.sum)

# The guides, with the line ends of the kit's platform; a players' kit
# without patch files says so.
file(READ docs/players-guide.txt players_guide)
if(NOT KIT_PATCHES)
  file(READ docs/no-patches.txt no_patches)
  string(APPEND players_guide "\n${no_patches}")
endif()
file(CONFIGURE OUTPUT ${CMAKE_BINARY_DIR}/kit-docs/players.txt CONTENT "${players_guide}" @ONLY
     NEWLINE_STYLE ${KIT_NEWLINES})
configure_file(docs/team-tools.txt ${CMAKE_BINARY_DIR}/kit-docs/team.txt @ONLY NEWLINE_STYLE ${KIT_NEWLINES})

# Programs are installed as files and stripped here: install(TARGETS)
# would strip a path with the bin/ prefix of their build names, which a
# kit does not have.
function(kit_install_programs destination component)
  foreach(target IN LISTS ARGN)
    install(PROGRAMS $<TARGET_FILE:${target}> DESTINATION ${destination} COMPONENT ${component})
    install(CODE "if(CMAKE_INSTALL_DO_STRIP)
  execute_process(COMMAND \"${CMAKE_STRIP}\" \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${destination}/$<TARGET_FILE_NAME:${target}>\"
                  RESULT_VARIABLE stripped)
  if(NOT stripped EQUAL 0)
    message(FATAL_ERROR \"cannot strip $<TARGET_FILE_NAME:${target}>\")
  endif()
endif()" COMPONENT ${component})
  endforeach()
endfunction()

kit_install_programs(${KIT_PLAYERS} players install_prog uninstall)
install(FILES ${CMAKE_BINARY_DIR}/kit-docs/players.txt DESTINATION ${KIT_PLAYERS} RENAME README.txt
        COMPONENT players)
if(KIT_PATCHES)
  install(FILES ${KIT_PATCHES} DESTINATION ${KIT_PLAYERS} COMPONENT players)
endif()

# The team runs install on a scratch copy of the game.
kit_install_programs(${KIT_TEAM} team install_prog ${KIT_TEAM_PROGRAMS})
install(FILES ${CMAKE_BINARY_DIR}/kit-docs/team.txt DESTINATION ${KIT_TEAM} RENAME README.txt COMPONENT team)

set(CPACK_PACKAGE_NAME veqkit)
set(CPACK_PACKAGE_VENDOR "VEQ Russian localisation team")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_GENERATOR ${KIT_GENERATOR})
set(CPACK_ARCHIVE_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL ${KIT_COMPONENTS})
set(CPACK_ARCHIVE_PLAYERS_FILE_NAME ${KIT_PLAYERS})
set(CPACK_ARCHIVE_TEAM_FILE_NAME ${KIT_TEAM})
# The install destinations already carry each kit's folder name.
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY OFF)
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR}/kits)
set(CPACK_STRIP_FILES ON)
set(CPACK_SOURCE_GENERATOR "")
# The staged patch files are checked before they are packed, by the
# mkpatch of this build.
set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_SOURCE_DIR}/cmake/check-patches.cmake)
set(CPACK_KIT_MKPATCH ${CMAKE_BINARY_DIR}/bin/mkpatch${CMAKE_EXECUTABLE_SUFFIX})
set(CPACK_KIT_EMULATOR "${CMAKE_CROSSCOMPILING_EMULATOR}")
set(CPACK_KIT_CROSS "${CMAKE_CROSSCOMPILING}")
include(CPack)

if(CMAKE_BUILD_TYPE STREQUAL "Release")
  add_custom_target(kits
    COMMAND ${CMAKE_CPACK_COMMAND} --config ${CMAKE_BINARY_DIR}/CPackConfig.cmake
    COMMAND ${CMAKE_COMMAND} -E rm -rf ${CMAKE_BINARY_DIR}/kits/_CPack_Packages
    DEPENDS ${KIT_PROGRAMS}
    WORKING_DIRECTORY ${CMAKE_BINARY_DIR}
    COMMENT "Checking the patch files and building the release kits")
else()
  # A kit is what players run: optimised, stripped, never a debug build.
  add_custom_target(kits
    COMMAND ${CMAKE_COMMAND} -E echo "The kits are built in Release: cmake --preset release, then cmake --build --preset release --target kits"
    COMMAND ${CMAKE_COMMAND} -E false)
endif()
