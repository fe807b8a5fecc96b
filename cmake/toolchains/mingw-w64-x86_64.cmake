# SPDX-License-Identifier: MIT
# Cross build for 64-bit Windows with Debian's MinGW-w64 compiler (the
# posix-thread one, g++-mingw-w64-x86-64-posix), run under wine:
#   cmake -DCMAKE_TOOLCHAIN_FILE=cmake/toolchains/mingw-w64-x86_64.cmake
# Programs are linked statically (libgcc, libstdc++, winpthread), so wine
# needs no DLL of the toolchain.  wine gets a prefix of its own in the build
# directory (created on first use) and runs headless.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(kcos_mingw x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${kcos_mingw}-gcc-posix)
set(CMAKE_CXX_COMPILER ${kcos_mingw}-g++-posix)
set(CMAKE_RC_COMPILER ${kcos_mingw}-windres)
set(CMAKE_FIND_ROOT_PATH /usr/${kcos_mingw})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
set(CMAKE_EXE_LINKER_FLAGS_INIT -static)
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static-libgcc")
if(NOT DEFINED CMAKE_CROSSCOMPILING_EMULATOR)
  set(CMAKE_CROSSCOMPILING_EMULATOR env WINEPREFIX=${CMAKE_BINARY_DIR}/wine WINEDEBUG=-all wine)
endif()
