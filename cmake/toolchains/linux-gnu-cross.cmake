# Cross build for Linux on KCOS_CROSS_ARCH (aarch64, s390x, ...) with
# Debian's g++-ARCH-linux-gnu:
#   cmake -DCMAKE_TOOLCHAIN_FILE=cmake/toolchains/linux-gnu-cross.cmake -DKCOS_CROSS_ARCH=s390x
# Programs are linked statically so that qemu-ARCH runs them without a
# target sysroot, and tests run under qemu-ARCH.
if(NOT KCOS_CROSS_ARCH)
  message(FATAL_ERROR "set KCOS_CROSS_ARCH, e.g. -DKCOS_CROSS_ARCH=aarch64")
endif()
# try_compile projects read this file again and need the architecture too.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES KCOS_CROSS_ARCH)
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR ${KCOS_CROSS_ARCH})
set(CMAKE_C_COMPILER ${KCOS_CROSS_ARCH}-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER ${KCOS_CROSS_ARCH}-linux-gnu-g++)
set(CMAKE_FIND_ROOT_PATH /usr/${KCOS_CROSS_ARCH}-linux-gnu)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
set(CMAKE_EXE_LINKER_FLAGS_INIT -static)
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-${KCOS_CROSS_ARCH})
