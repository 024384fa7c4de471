# The release kits, as components of one set of install() rules, so that
# `cmake --install` and the archives that CPack makes hold the same files:
#   players: install, its guide, the patch files (and the undo patches);
#   team:    install, txtconv, mkpatch and their guide.
# Included from the top-level CMakeLists.txt.

set(KIT_PATCH_DIR "" CACHE PATH "Folder with installa.dat, installb.dat and the undo patches uninsta.dat, uninstb.dat")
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
set(KIT_PLAYERS veqkit-players-${PROJECT_VERSION}-${KIT_PLATFORM})
set(KIT_TEAM veqkit-team-${PROJECT_VERSION}-${KIT_PLATFORM})

# The patch files: both or none, and the undo patches as a pair or not at
# all. Whether they are sound is checked when the kits are built.
# Appends to var the files of dir, each of which must exist.
function(kit_need var dir why)
  set(found ${${var}})
  foreach(f ${ARGN})
    if(NOT EXISTS "${dir}/${f}")
      message(FATAL_ERROR "KIT_PATCH_DIR ${dir} ${why}: ${f} is missing")
    endif()
    list(APPEND found "${dir}/${f}")
  endforeach()
  set(${var} ${found} PARENT_SCOPE)
endfunction()

set(KIT_PATCHES "")
set(KIT_UNDO "")
if(KIT_PATCH_DIR)
  kit_need(KIT_PATCHES "${KIT_PATCH_DIR}" "lacks a patch file" installa.dat installb.dat)
  if(EXISTS "${KIT_PATCH_DIR}/uninsta.dat" OR EXISTS "${KIT_PATCH_DIR}/uninstb.dat")
    kit_need(KIT_UNDO "${KIT_PATCH_DIR}" "holds half a pair of undo patches" uninsta.dat uninstb.dat)
  endif()
endif()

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

install(TARGETS install_prog RUNTIME DESTINATION ${KIT_PLAYERS} COMPONENT players)
install(FILES ${CMAKE_BINARY_DIR}/kit-docs/players.txt DESTINATION ${KIT_PLAYERS} RENAME README.txt
        COMPONENT players)
if(KIT_PATCHES)
  install(FILES ${KIT_PATCHES} DESTINATION ${KIT_PLAYERS} COMPONENT players)
endif()
if(KIT_UNDO)
  # Under the names install reads: the player copies them over the others.
  list(GET KIT_UNDO 0 undo_a)
  list(GET KIT_UNDO 1 undo_b)
  install(FILES ${undo_a} DESTINATION ${KIT_PLAYERS}/undo RENAME installa.dat COMPONENT players)
  install(FILES ${undo_b} DESTINATION ${KIT_PLAYERS}/undo RENAME installb.dat COMPONENT players)
endif()

# The team runs install on a scratch copy of the game.
install(TARGETS install_prog ${KIT_TEAM_PROGRAMS} RUNTIME DESTINATION ${KIT_TEAM} COMPONENT team)
install(FILES ${CMAKE_BINARY_DIR}/kit-docs/team.txt DESTINATION ${KIT_TEAM} RENAME README.txt COMPONENT team)

set(CPACK_PACKAGE_NAME veqkit)
set(CPACK_PACKAGE_VENDOR "VEQ Russian localisation team")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_GENERATOR ${KIT_GENERATOR})
set(CPACK_ARCHIVE_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL players team)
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
set(CPACK_KIT_MKPATCH ${CMAKE_BINARY_DIR}/mkpatch${CMAKE_EXECUTABLE_SUFFIX})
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
