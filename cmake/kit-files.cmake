# The kit's patch and check files, which every players' build takes from
# KIT_PATCH_DIR: checked to be all there, their check files' text written
# into a source for install and uninstall, and the executables' sizes
# for the guides. Included by kits.cmake and dos.cmake.

set(KIT_PATCH_DIR "" CACHE PATH
    "Folder with installa.dat, installb.dat, the undo patches uninsta.dat, uninstb.dat, and their .sum check files")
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

# The check files' signatures by the team's key (mkpatch --sign), where
# the kit has them: the players' kits and page carry them beside the
# check files, and a build with the team's key requires them. Not the
# DOS kit, whose programs check no signature and whose disks take no
# such names.
set(KIT_SIGNATURES "")
set(KIT_SIGNATURE_NAMES "")
if(KIT_PATCH_DIR)
  foreach(sum installa.sum installb.sum uninsta.sum uninstb.sum)
    if(EXISTS "${KIT_PATCH_DIR}/${sum}.minisig")
      list(APPEND KIT_SIGNATURE_NAMES ${sum}.minisig)
      list(APPEND KIT_SIGNATURES "${KIT_PATCH_DIR}/${sum}.minisig")
    endif()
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
      file(READ "${KIT_PATCH_DIR}/${sum}" text)
      if(KIT_DOS AND text MATCHES "^veqkit-check 2")
        # The DOS programs compare CRC-32s alone, and their one segment
        # has no room for digests they would not read: each line's last
        # field goes.
        string(REGEX REPLACE "( [0-9a-fA-F]+) [0-9a-fA-F]+(\r?\n)" "\\1\\2" text "${text}")
        string(REPLACE "veqkit-check 2" "veqkit-check 1" text "${text}")
      endif()
      string(HEX "${text}" text)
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

# The team's public key, for install, uninstall and the players' page:
# they then take only check files that it signed. Its base64 line, as
# minisign -P takes it, or its .pub file. The DOS programs check CRC-32s
# alone and carry none.
set(KIT_PUBLIC_KEY "" CACHE STRING
    "The team's minisign public key (its base64 line, or its .pub file): the players' programs then take only kits it signed")
set(kit_key "${KIT_PUBLIC_KEY}")
if(kit_key AND EXISTS "${kit_key}")
  file(STRINGS "${kit_key}" kit_key REGEX "^RW")
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${KIT_PUBLIC_KEY}")
endif()
if(kit_key AND NOT kit_key MATCHES "^RW[A-Za-z0-9+/]+$")
  message(FATAL_ERROR "KIT_PUBLIC_KEY must be a minisign public key: its base64 line (RW...) or its .pub file")
endif()
string(LENGTH "${kit_key}" kit_key_length)
if(kit_key AND NOT kit_key_length EQUAL 56)
  message(FATAL_ERROR "KIT_PUBLIC_KEY must be a minisign public key: its base64 line is 56 characters long")
endif()
list(LENGTH KIT_SIGNATURES kit_signed)
if(kit_key AND KIT_PATCH_DIR AND NOT kit_signed EQUAL 4)
  message(FATAL_ERROR "KIT_PUBLIC_KEY is set, but KIT_PATCH_DIR lacks a signature of its check files: the programs "
                      "would refuse their own kit. Sign them: mkpatch --sign SECRET_KEY installa.sum installb.sum "
                      "uninsta.sum uninstb.sum")
endif()
if(kit_key AND NOT KIT_DOS)
  string(APPEND kit_checks "const char *const builtin_public_key = \"${kit_key}\";\n")
  message(STATUS "kits: the players' programs take only kits signed by ${kit_key}")
else()
  string(APPEND kit_checks "const char *const builtin_public_key = nullptr;\n")
endif()
file(CONFIGURE OUTPUT ${kit_checks_source} CONTENT "${kit_checks}")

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

