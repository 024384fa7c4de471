# The release kits, as components of one set of install() rules, so that
# `cmake --install` and the archives that CPack makes hold the same files:
#   players: install, uninstall, their guide, the patch files, the undo
#            patches and the check files of all four, in one folder;
#   team:    install, txtconv, mktext, mkpatch and their guide.
# KIT_COMPONENTS says which a build packs: a Windows players' kit is
# built for 32-bit x86, which runs on every Windows, the team's for the
# 64-bit build.
# Included from the top-level CMakeLists.txt.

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

include(cmake/kit-files.cmake)
target_sources(install_prog PRIVATE ${kit_checks_source})
target_sources(uninstall PRIVATE ${kit_checks_source})

# For the tests alone, never packed: install and uninstall with a
# stand-in for the team's key, which the tests replace, in a copy, with
# a throwaway key of their own (tests/team_key_test.cpp).
set(KIT_STAND_IN_KEY RWStandInForTheTeamsKeyTheTestsPutAThrowawayKeyHereAAAAA)
set(kit_stand_in ${CMAKE_BINARY_DIR}/kit-checks/stand_in_key.cpp)
file(CONFIGURE OUTPUT ${kit_stand_in} CONTENT "// Written by the build; see cmake/kits.cmake.
#include \"builtin_checks.h\"
const char *const builtin_install_checks[2] = {nullptr, nullptr};
const char *const builtin_uninstall_checks[2] = {nullptr, nullptr};
const char *const builtin_public_key = \"${KIT_STAND_IN_KEY}\";
")
foreach(program install uninstall)
  kit_program(${program}_keyed ${program} "Tests the team's key")
  target_sources(${program}_keyed PRIVATE ${kit_stand_in})
  set_target_properties(${program}_keyed PROPERTIES OUTPUT_NAME ${program}_keyed)
endforeach()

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
  install(FILES ${KIT_PATCHES} ${KIT_SIGNATURES} DESTINATION ${KIT_PLAYERS} COMPONENT players)
endif()

# The team runs install on a scratch copy of the game.
kit_install_programs(${KIT_TEAM} team install_prog ${KIT_TEAM_PROGRAMS})
install(FILES ${CMAKE_BINARY_DIR}/kit-docs/team.txt DESTINATION ${KIT_TEAM} RENAME README.txt COMPONENT team)
# The manual pages as text, for a system without man: made by mandoc
# when the kits are built.
find_program(KIT_MANDOC mandoc)
set(kit_text_pages "")
foreach(page install ${KIT_TEAM_PROGRAMS})
  set(text ${CMAKE_BINARY_DIR}/kit-docs/man/${page}.txt)
  if(KIT_MANDOC)
    add_custom_command(OUTPUT ${text}
      COMMAND ${CMAKE_COMMAND} -DMANDOC=${KIT_MANDOC} -DPAGE=${CMAKE_SOURCE_DIR}/man/${page}.1 -DOUT=${text}
        -DNEWLINES=${KIT_NEWLINES} -P ${CMAKE_SOURCE_DIR}/cmake/text-page.cmake
      DEPENDS ${CMAKE_SOURCE_DIR}/man/${page}.1 ${CMAKE_SOURCE_DIR}/cmake/text-page.cmake)
  else()
    add_custom_command(OUTPUT ${text}
      COMMAND ${CMAKE_COMMAND} -E echo "The team's kit carries the manual pages as text: apt-get install mandoc"
      COMMAND ${CMAKE_COMMAND} -E false)
  endif()
  list(APPEND kit_text_pages ${text})
endforeach()
add_custom_target(kit_text_pages DEPENDS ${kit_text_pages})
install(FILES ${kit_text_pages} DESTINATION ${KIT_TEAM}/man COMPONENT team OPTIONAL)

# The team's tools as a Debian package too, on Linux.
set(kit_deb_command "")
set(kit_deb_depends "")
if(NOT WIN32 AND "team" IN_LIST KIT_COMPONENTS)
  include(cmake/deb.cmake)
endif()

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
    ${kit_deb_command}
    COMMAND ${CMAKE_COMMAND} -E rm -rf ${CMAKE_BINARY_DIR}/kits/_CPack_Packages
    DEPENDS ${KIT_PROGRAMS} ${kit_deb_depends} kit_text_pages
    WORKING_DIRECTORY ${CMAKE_BINARY_DIR}
    COMMENT "Checking the patch files and building the release kits")
else()
  # A kit is what players run: optimised, stripped, never a debug build.
  add_custom_target(kits
    COMMAND ${CMAKE_COMMAND} -E echo "The kits are built in Release: cmake --preset release, then cmake --build --preset release --target kits"
    COMMAND ${CMAKE_COMMAND} -E false)
endif()
