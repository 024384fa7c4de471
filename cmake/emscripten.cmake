# The web build's toolchain: emscripten's own toolchain file, found from
# the tools at hand rather than by one distribution's path. In order:
# an emsdk (EMSDK), an emscripten root named by EMSCRIPTEN, the root that
# em-config reports, then the folder that emcc on PATH really lies in
# (Debian's emcc is a link into /usr/share/emscripten).
set(kit_emscripten_roots "")
if(DEFINED ENV{EMSDK})
  list(APPEND kit_emscripten_roots "$ENV{EMSDK}/upstream/emscripten")
endif()
if(DEFINED ENV{EMSCRIPTEN})
  list(APPEND kit_emscripten_roots "$ENV{EMSCRIPTEN}")
endif()
find_program(kit_em_config em-config)
if(kit_em_config)
  execute_process(COMMAND ${kit_em_config} EMSCRIPTEN_ROOT OUTPUT_VARIABLE root OUTPUT_STRIP_TRAILING_WHITESPACE
                  ERROR_QUIET RESULT_VARIABLE failed)
  if(NOT failed AND root)
    list(APPEND kit_emscripten_roots "${root}")
  endif()
endif()
find_program(kit_emcc emcc)
if(kit_emcc)
  file(REAL_PATH "${kit_emcc}" emcc)
  get_filename_component(root "${emcc}" DIRECTORY)
  list(APPEND kit_emscripten_roots "${root}")
endif()
foreach(root ${kit_emscripten_roots})
  set(file "${root}/cmake/Modules/Platform/Emscripten.cmake")
  if(EXISTS "${file}")
    include("${file}")
    return()
  endif()
endforeach()
message(FATAL_ERROR "No emscripten found (looked in: ${kit_emscripten_roots}); install it (apt-get install "
                    "emscripten, or an emsdk with EMSDK set) and configure again")
