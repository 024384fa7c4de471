# The check files' digests: libsodium's BLAKE2b, a well-kept library for
# a digest that a forger cannot match, where zlib's CRC-32 guards against
# damage only. Natively Debian's libsodium-dev, linked statically. The
# Windows and web builds, for which Debian has none, compile the BLAKE2b
# part of Debian's own libsodium source (KIT_SODIUM_SOURCE, from
# cmake/debian-source.sh libsodium DIR): its portable code, with what it
# asks of the rest of the library in platform/sodium/shim.c, and
# KIT_SODIUM_PART, which tells the code that sodium_init is not there.
add_library(kit_sodium INTERFACE)
if(WIN32 OR EMSCRIPTEN)
  set(KIT_SODIUM_SOURCE "" CACHE PATH "libsodium's source folder, for the Windows and web builds")
  set(s "${KIT_SODIUM_SOURCE}/src/libsodium")
  if(NOT EXISTS "${s}/crypto_generichash/blake2b/ref/blake2b-ref.c")
    message(FATAL_ERROR "KIT_SODIUM_SOURCE must name libsodium's source folder: bash cmake/debian-source.sh "
                        "libsodium DIR, then -DKIT_SODIUM_SOURCE=DIR")
  endif()
  enable_language(C)
  add_library(sodium_part STATIC
    ${s}/crypto_generichash/crypto_generichash.c ${s}/crypto_generichash/blake2b/generichash_blake2.c
    ${s}/crypto_generichash/blake2b/ref/blake2b-ref.c ${s}/crypto_generichash/blake2b/ref/blake2b-compress-ref.c
    ${s}/crypto_generichash/blake2b/ref/generichash_blake2b.c platform/sodium/shim.c)
  target_include_directories(sodium_part SYSTEM PUBLIC ${s}/include)
  target_include_directories(sodium_part PRIVATE ${s}/include/sodium)
  target_compile_definitions(sodium_part PUBLIC SODIUM_STATIC=1 PRIVATE CONFIGURED=1)
  target_link_libraries(kit_sodium INTERFACE sodium_part)
  target_compile_definitions(kit_sodium INTERFACE KIT_SODIUM_PART)
else()
  find_path(KIT_SODIUM_INCLUDE sodium.h REQUIRED)
  find_library(KIT_SODIUM NAMES libsodium.a sodium REQUIRED)
  target_include_directories(kit_sodium SYSTEM INTERFACE ${KIT_SODIUM_INCLUDE})
  target_link_libraries(kit_sodium INTERFACE ${KIT_SODIUM})
endif()
