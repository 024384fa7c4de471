# libsodium: BLAKE2b for the check files' digests, Ed25519 for the kit's
# signatures, scrypt for the team's encrypted secret key; a well-kept
# library for what a forger cannot match, where zlib's CRC-32 guards
# against damage only. Natively Debian's libsodium-dev, linked
# statically. The Windows and web builds, for which Debian has none,
# compile Debian's own libsodium source (KIT_SODIUM_SOURCE, from
# cmake/debian-source.sh libsodium DIR): all of its C files, with no
# processor-specific code switched on, so its portable code throughout;
# what a program does not call, the linker leaves out.
add_library(kit_sodium INTERFACE)
if(WIN32 OR EMSCRIPTEN)
  set(KIT_SODIUM_SOURCE "" CACHE PATH "libsodium's source folder, for the Windows and web builds")
  set(s "${KIT_SODIUM_SOURCE}/src/libsodium")
  if(NOT EXISTS "${s}/include/sodium/version.h.in" OR NOT EXISTS "${KIT_SODIUM_SOURCE}/configure.ac")
    message(FATAL_ERROR "KIT_SODIUM_SOURCE must name libsodium's source folder: bash cmake/debian-source.sh "
                        "libsodium DIR, then -DKIT_SODIUM_SOURCE=DIR")
  endif()
  enable_language(C)
  # version.h, which the source's configure would write.
  file(STRINGS "${KIT_SODIUM_SOURCE}/configure.ac" init REGEX "^AC_INIT")
  string(REGEX REPLACE ".*\\[libsodium\\],\\[([0-9.]+)\\].*" "\\1" VERSION "${init}")
  foreach(part MAJOR MINOR)
    file(STRINGS "${KIT_SODIUM_SOURCE}/configure.ac" line REGEX "^SODIUM_LIBRARY_VERSION_${part}=")
    string(REGEX REPLACE ".*=" "" SODIUM_LIBRARY_VERSION_${part} "${line}")
  endforeach()
  set(SODIUM_LIBRARY_MINIMAL_DEF "")
  set(gen ${CMAKE_BINARY_DIR}/sodium-include)
  configure_file(${s}/include/sodium/version.h.in ${gen}/sodium/version.h @ONLY)
  file(GLOB_RECURSE sodium_sources CONFIGURE_DEPENDS ${s}/*.c)
  add_library(sodium_source STATIC ${sodium_sources})
  target_include_directories(sodium_source SYSTEM BEFORE PUBLIC ${gen} ${s}/include)
  target_include_directories(sodium_source BEFORE PRIVATE ${gen}/sodium ${s}/include/sodium)
  target_compile_definitions(sodium_source PUBLIC SODIUM_STATIC=1 PRIVATE CONFIGURED=1)
  # Its own code, not the kit's: its warnings are not the kit's to mend.
  target_compile_options(sodium_source PRIVATE -w)
  if(WIN32)
    target_link_libraries(sodium_source PRIVATE advapi32) # RtlGenRandom, for its random bytes
  endif()
  target_link_libraries(kit_sodium INTERFACE sodium_source)
else()
  find_path(KIT_SODIUM_INCLUDE sodium.h REQUIRED)
  find_library(KIT_SODIUM NAMES libsodium.a sodium REQUIRED)
  target_include_directories(kit_sodium SYSTEM INTERFACE ${KIT_SODIUM_INCLUDE})
  target_link_libraries(kit_sodium INTERFACE ${KIT_SODIUM})
endif()
