# SPDX-License-Identifier: MIT
# Cross build for Linux on a Debian architecture (i386, armhf, armel, arm64,
# ppc64el, riscv64, mips64el, mipsel, s390x, ...) with Debian's cross
# compiler g++-TRIPLET:
#   cmake -DCMAKE_TOOLCHAIN_FILE=cmake/toolchains/linux-gnu-cross.cmake -DKCOS_CROSS_ARCH=armhf
# Programs are linked statically so that qemu-user runs them without a
# target sysroot, and tests run under qemu-CPU.  Another runner can be
# given with -DCMAKE_CROSSCOMPILING_EMULATOR (a list; empty runs the
# programs directly, as i386 programs run on x86-64).
if(NOT KCOS_CROSS_ARCH)
  message(FATAL_ERROR "set KCOS_CROSS_ARCH to a Debian architecture, e.g. -DKCOS_CROSS_ARCH=armhf")
endif()
# try_compile projects read this file again and need the architecture too.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES KCOS_CROSS_ARCH)

# The GNU triplet and CPU Debian uses for the architecture.
foreach(var GNU_TYPE GNU_CPU)
  execute_process(COMMAND dpkg-architecture -a ${KCOS_CROSS_ARCH} -qDEB_HOST_${var}
    OUTPUT_VARIABLE kcos_deb_${var} OUTPUT_STRIP_TRAILING_WHITESPACE
    ERROR_QUIET RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0 OR NOT kcos_deb_${var})
    message(FATAL_ERROR "dpkg-architecture (Debian's dpkg-dev) does not know the architecture '${KCOS_CROSS_ARCH}'")
  endif()
endforeach()

# qemu-user names a few CPUs differently from GNU.
set(kcos_qemu_cpu ${kcos_deb_GNU_CPU})
if(kcos_qemu_cpu MATCHES "^i[3-6]86$")
  set(kcos_qemu_cpu i386)
elseif(kcos_qemu_cpu STREQUAL "powerpc64le")
  set(kcos_qemu_cpu ppc64le)
elseif(kcos_qemu_cpu STREQUAL "powerpc64")
  set(kcos_qemu_cpu ppc64)
elseif(kcos_qemu_cpu STREQUAL "powerpc")
  set(kcos_qemu_cpu ppc)
endif()

set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR ${kcos_deb_GNU_CPU})
set(CMAKE_C_COMPILER ${kcos_deb_GNU_TYPE}-gcc)
set(CMAKE_CXX_COMPILER ${kcos_deb_GNU_TYPE}-g++)
set(CMAKE_FIND_ROOT_PATH /usr/${kcos_deb_GNU_TYPE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
set(CMAKE_EXE_LINKER_FLAGS_INIT -static)
# The emulated CPU is Debian's baseline where qemu-user has one: code for
# it must not need more.  On mips64el this is also a fix: qemu's default
# MIPS64 CPU (5KEf) ignores writes to the FCSR, so feclearexcept clears no
# flag there.
set(kcos_qemu_baseline_cpu_armhf cortex-a8)          # ARMv7, VFPv3, no fused multiply-add
set(kcos_qemu_baseline_cpu_ppc64el power8)
set(kcos_qemu_baseline_cpu_mips64el MIPS64R2-generic)
if(NOT DEFINED CMAKE_CROSSCOMPILING_EMULATOR)
  set(CMAKE_CROSSCOMPILING_EMULATOR qemu-${kcos_qemu_cpu})
  if(kcos_qemu_baseline_cpu_${KCOS_CROSS_ARCH})
    list(APPEND CMAKE_CROSSCOMPILING_EMULATOR -cpu ${kcos_qemu_baseline_cpu_${KCOS_CROSS_ARCH}})
  endif()
endif()
