# Builds the release kits; run as a script by the "kits" target.
# In: SOURCE_DIR, BIN_DIR, OUT_DIR, PLATFORM, FORMAT (tar.gz or zip),
#     EXE (".exe" or ""), VERSION, PATCH_DIR (may be empty).
cmake_minimum_required(VERSION 3.20)

# Text files for Windows get CR LF line ends.
function(copy_text from to)
  file(READ "${from}" text)
  if(EXE STREQUAL ".exe")
    string(REPLACE "\n" "\r\n" text "${text}")
  endif()
  file(WRITE "${to}" "${text}")
endfunction()

function(archive dir name)
  if(FORMAT STREQUAL "zip")
    set(file "${name}.zip")
    set(how cf "${OUT_DIR}/${file}" --format=zip)
  else()
    set(file "${name}.tar.gz")
    set(how czf "${OUT_DIR}/${file}")
  endif()
  execute_process(COMMAND ${CMAKE_COMMAND} -E tar ${how} -- "${name}"
                  WORKING_DIRECTORY "${dir}" RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "cannot make ${file}")
  endif()
  message(STATUS "kit: ${OUT_DIR}/${file}")
endfunction()

set(stage "${OUT_DIR}/stage-${PLATFORM}")
file(REMOVE_RECURSE "${stage}")

# The players' kit.
set(players "veqkit-players-${VERSION}-${PLATFORM}")
set(p "${stage}/${players}")
file(MAKE_DIRECTORY "${p}")
file(COPY "${BIN_DIR}/install${EXE}" DESTINATION "${p}")
copy_text("${SOURCE_DIR}/docs/players-guide.txt" "${p}/README.txt")
set(have_patches FALSE)
if(PATCH_DIR AND EXISTS "${PATCH_DIR}/installa.dat" AND EXISTS "${PATCH_DIR}/installb.dat")
  set(have_patches TRUE)
  file(COPY "${PATCH_DIR}/installa.dat" "${PATCH_DIR}/installb.dat" DESTINATION "${p}")
  if(EXISTS "${PATCH_DIR}/uninsta.dat" AND EXISTS "${PATCH_DIR}/uninstb.dat")
    file(MAKE_DIRECTORY "${p}/undo")
    file(COPY_FILE "${PATCH_DIR}/uninsta.dat" "${p}/undo/installa.dat")
    file(COPY_FILE "${PATCH_DIR}/uninstb.dat" "${p}/undo/installb.dat")
  endif()
elseif(PATCH_DIR)
  message(FATAL_ERROR "KIT_PATCH_DIR ${PATCH_DIR} lacks installa.dat or installb.dat")
endif()
if(NOT have_patches)
  set(note "\nВНИМАНИЕ: этот набор собран без файлов installa.dat и installb.dat;\n"
           "возьмите их у команды русификации.\n"
           "NOTE: this kit was built without the patch files installa.dat and\n"
           "installb.dat; get them from the localisation team.\n")
  string(JOIN "" note ${note})
  if(EXE STREQUAL ".exe")
    string(REPLACE "\n" "\r\n" note "${note}")
  endif()
  file(APPEND "${p}/README.txt" "${note}")
endif()
archive("${stage}" "${players}")

# The team's tools.
set(team "veqkit-team-${VERSION}-${PLATFORM}")
set(t "${stage}/${team}")
file(MAKE_DIRECTORY "${t}")
file(COPY "${BIN_DIR}/txtconv${EXE}" "${BIN_DIR}/mkpatch${EXE}" DESTINATION "${t}")
copy_text("${SOURCE_DIR}/docs/team-tools.txt" "${t}/README.txt")
archive("${stage}" "${team}")

file(REMOVE_RECURSE "${stage}")
