# Run by CPack (CPACK_PRE_BUILD_SCRIPTS) once the kits are staged and
# before they are packed: every patch file staged for a kit is checked as
# install would judge it, and against its check file, with mkpatch
# --list, so that damage, or a check file missing or not matching, fails
# the build naming the file. In: CPACK_KIT_MKPATCH, CPACK_KIT_EMULATOR (for a
# cross-built mkpatch), CPACK_KIT_CROSS, and CPack's own
# CPACK_TEMPORARY_INSTALL_DIRECTORY.

file(GLOB_RECURSE files "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/*.dat")
if(NOT files)
  message(STATUS "kits: built without patch files (KIT_PATCH_DIR is not set)")
  return()
endif()
if(CPACK_KIT_CROSS AND NOT CPACK_KIT_EMULATOR)
  message(FATAL_ERROR "kits: cannot run ${CPACK_KIT_MKPATCH} here to check the patch files; install wine")
endif()

foreach(path IN LISTS files)
  file(RELATIVE_PATH name "${CPACK_TEMPORARY_INSTALL_DIRECTORY}" "${path}")
  execute_process(COMMAND ${CPACK_KIT_EMULATOR} "${CPACK_KIT_MKPATCH}" --list "${path}"
                  RESULT_VARIABLE rc OUTPUT_VARIABLE listing ERROR_VARIABLE damage)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "kits: ${name} is damaged; install would refuse it:\n${damage}")
  endif()
  if(damage)
    message(WARNING "kits: ${name}: ${damage}")
  endif()
  if(NOT listing MATCHES "matches its check file")
    message(FATAL_ERROR "kits: ${name} has no check file beside it; install could not tell a cut or foreign one")
  endif()
  string(REGEX MATCH "[0-9]+ blocks, [0-9]+ data bytes" summary "${listing}")
  message(STATUS "kits: ${name}: ${summary}")
endforeach()
