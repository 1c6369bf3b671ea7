# Cross build for 32-bit Windows with Debian's MinGW-w64 i686 toolchain; the
# tests run through Wine (tests/win32/wine-run.sh is the emulator CTest uses).
set(CMAKE_SYSTEM_PROCESSOR i686)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-common.cmake)

set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/../tests/win32/wine-run.sh)
