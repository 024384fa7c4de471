# Checks the patch files of a players' kit as install would judge them,
# with mkpatch --list; run by the "kits" target before the archives are
# made. In: MKPATCH, EMULATOR (for a cross-built mkpatch), CROSS,
# PATCH_DIR (may be empty).
cmake_minimum_required(VERSION 3.20)

if(NOT PATCH_DIR)
  message(STATUS "kits: built without patch files (KIT_PATCH_DIR is not set)")
  return()
endif()
if(CROSS AND NOT EMULATOR)
  message(FATAL_ERROR "kits: cannot run ${MKPATCH} here to check the patch files; install wine")
endif()

set(files installa.dat installb.dat)
if(EXISTS "${PATCH_DIR}/uninsta.dat" OR EXISTS "${PATCH_DIR}/uninstb.dat")
  list(APPEND files uninsta.dat uninstb.dat)
endif()
foreach(f IN LISTS files)
  set(path "${PATCH_DIR}/${f}")
  if(NOT EXISTS "${path}")
    message(FATAL_ERROR "kits: ${path} is missing; undo patches come in pairs")
  endif()
  execute_process(COMMAND ${EMULATOR} "${MKPATCH}" --list "${path}"
                  RESULT_VARIABLE rc OUTPUT_VARIABLE listing ERROR_VARIABLE damage)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "kits: ${path} is damaged; install would refuse it:\n${damage}")
  endif()
  if(damage)
    message(WARNING "kits: ${path}: ${damage}")
  endif()
  string(REGEX MATCH "[^\n]*blocks, [0-9]+ data bytes" summary "${listing}")
  message(STATUS "kits: ${summary}")
endforeach()
