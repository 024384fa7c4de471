# Each library's sources, named once, for every build that makes it: the
# native and Windows programs, the web cores, the DOS programs, and the
# tests' small-memory and DOS-runtime builds. Each list holds full paths,
# so that any folder's CMakeLists.txt can use it. Included by the
# top-level CMakeLists.txt before anything is built.
function(kit_sources name)
  list(TRANSFORM ARGN PREPEND "${PROJECT_SOURCE_DIR}/")
  set(kit_${name}_sources ${ARGN} PARENT_SCOPE)
endfunction()

# The platform layer: what every host shares, outputs named by the user
# (no DOS program has one), and each host's own half.
kit_sources(platform platform/console.cpp platform/stream.cpp platform/text.cpp)
kit_sources(newfile platform/newfile.cpp)
kit_sources(posix platform/posix/posix.cpp platform/posix/output.cpp)
kit_sources(windows platform/windows/windows.cpp)
# DOS: the runtime's parts that need no DOS (tested natively too), then
# the rest of the runtime and the host.
kit_sources(dos_runtime platform/dos/format.cpp platform/dos/heap.cpp)
kit_sources(dos platform/dos/start.cpp platform/dos/libc.cpp platform/dos/stdio.cpp platform/dos/calls.cpp
  platform/dos/crc.cpp platform/dos/dos.cpp)
list(APPEND kit_dos_sources ${kit_dos_runtime_sources})

# The shared cores.
kit_sources(patchfile patchfile/patchfile.cpp patchfile/checkfile.cpp)
kit_sources(patchrun patchrun/patchrun.cpp)
kit_sources(signature signature/minisign.cpp)
kit_sources(textrules textrules/warnings.cpp textrules/charsets.cpp textrules/words.cpp textrules/code_block.cpp)

# Each program's core (its main is PROGRAM/main.cpp).
kit_sources(install install/install.cpp)
kit_sources(uninstall uninstall/uninstall.cpp)
kit_sources(txtconv txtconv/txtconv.cpp)
kit_sources(mkpatch mkpatch/mkpatch.cpp mkpatch/search.cpp mkpatch/make.cpp mkpatch/list.cpp mkpatch/check.cpp
  mkpatch/open_patch.cpp mkpatch/sign.cpp)
kit_sources(mktext mktext/mktext.cpp mktext/decode.cpp mktext/source.cpp)
