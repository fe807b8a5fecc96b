# SPDX-License-Identifier: MIT
# Cross build for WebAssembly (wasm32) with Debian's emscripten, run under
# node:
#   cmake -DCMAKE_TOOLCHAIN_FILE=cmake/toolchains/wasm32-emscripten.cmake
# Emscripten's own toolchain file does the work; this one finds it where
# Debian installs it (or under EMSCRIPTEN_ROOT).  Only the static library
# is built there: WebAssembly has no shared libraries of this kind.
find_file(KCOS_EMSCRIPTEN_TOOLCHAIN Emscripten.cmake
  PATHS $ENV{EMSCRIPTEN_ROOT}/cmake/Modules/Platform /usr/share/emscripten/cmake/Modules/Platform
  NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH)
if(NOT KCOS_EMSCRIPTEN_TOOLCHAIN)
  message(FATAL_ERROR "emscripten's Emscripten.cmake not found (Debian package emscripten; or set EMSCRIPTEN_ROOT)")
endif()
include(${KCOS_EMSCRIPTEN_TOOLCHAIN})

# emscripten's link step runs node on its JavaScript optimiser, which needs
# the acorn module: Debian installs it (node-acorn) under /usr/share/nodejs,
# where Debian's own node looks but another node build may not.
if(EXISTS /usr/share/nodejs/acorn)
  set(CMAKE_C_LINKER_LAUNCHER env NODE_PATH=/usr/share/nodejs)
  set(CMAKE_CXX_LINKER_LAUNCHER env NODE_PATH=/usr/share/nodejs)
endif()

# Programs: instantiated synchronously (emscripten 3.1.6 would fetch() its
# .wasm by URL under node 18 and later, which fails for a file path), and
# with a heap that grows past the default 16 MiB.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-sWASM_ASYNC_COMPILATION=0 -sALLOW_MEMORY_GROWTH=1")
