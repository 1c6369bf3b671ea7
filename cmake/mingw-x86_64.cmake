# Cross build for 64-bit Windows with Debian's MinGW-w64 x86-64 toolchain. Only
# the benchmark uses it: setup-unpack built for both Windows widths puts the
# 32-bit decoder beside the 64-bit one under the same Wine (bench/run-all.sh).
set(CMAKE_SYSTEM_PROCESSOR x86_64)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-common.cmake)
