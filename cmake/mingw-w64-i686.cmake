# 32-bit Windows, which 64-bit Windows runs too: the players' programs.
set(CMAKE_SYSTEM_PROCESSOR x86)
set(KIT_MINGW_TRIPLE i686-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64.cmake)
