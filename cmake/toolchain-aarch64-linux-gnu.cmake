# Cross build for 64-bit Arm (Debian's arm64) on another Debian host, with
# Debian's cross toolchain (crossbuild-essential-arm64):
#   cmake -S . -B build-arm64 --toolchain cmake/toolchain-aarch64-linux-gnu.cmake
# (`make build ARCH=arm64` does this). The C library and the C++ runtime come
# with the toolchain; the other arm64 libraries (ISA-L, zlib, libcrypto,
# GoogleTest) from TPA_SYSROOT, a private tree under the build folder that
# scripts/sysroot.sh fills, never from the host's own folders. Programs that
# the build or its tests run (test discovery among them) run under qemu-user,
# with that tree as the emulator's root for the loader and libraries.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(CMAKE_LIBRARY_ARCHITECTURE aarch64-linux-gnu)
set(TPA_DEBIAN_ARCH arm64)  # the packages' Architecture

set(CMAKE_C_COMPILER aarch64-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)

# This file is read again for each check CMake compiles: the sysroot's path
# goes with it. Another project built against this one's arm64 build (the
# tests build the example adapter so) may take it from the environment.
if(NOT TPA_SYSROOT)
  if(DEFINED ENV{TPA_SYSROOT})
    set(_tpa_sysroot $ENV{TPA_SYSROOT})
  else()
    set(_tpa_sysroot ${CMAKE_BINARY_DIR}/sysroot)
  endif()
  set(TPA_SYSROOT ${_tpa_sysroot} CACHE PATH "Tree of the target's libraries (scripts/sysroot.sh)")
endif()
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES TPA_SYSROOT)
if(NOT EXISTS ${TPA_SYSROOT}/.complete)
  message(FATAL_ERROR "no arm64 sysroot in ${TPA_SYSROOT}: run scripts/sysroot.sh arm64 ${TPA_SYSROOT} first")
endif()

# Libraries and headers are looked for in the toolchain's own tree and the
# sysroot only; programs (objdump, gzip, ...) on the host. CMake packages are
# looked for there first, then where the project points (an arm64 install of
# this runtime under a prefix of its own, say): the host's are not taken for
# the target's, since CMake looks for them under lib/aarch64-linux-gnu.
set(CMAKE_FIND_ROOT_PATH /usr/aarch64-linux-gnu ${TPA_SYSROOT})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE BOTH)
# The compiler's last resort for headers is the host's /usr/include, where the
# host's own (amd64) zlib, ISA-L and OpenSSL headers are: the sysroot's come
# before it.
foreach(lang C CXX)
  set(CMAKE_${lang}_STANDARD_INCLUDE_DIRECTORIES
      ${TPA_SYSROOT}/usr/include/aarch64-linux-gnu ${TPA_SYSROOT}/usr/include)
endforeach()

# The emulator looks up every absolute path in QEMU_LD_PREFIX first: the
# loader /lib/ld-linux-aarch64.so.1 and the libraries are found in the
# sysroot. The emulated program keeps the variable in its environment, so an
# arm64 program that it starts in turn (the tests start the adapter, the
# adapter a stand-in Teleport), which the kernel hands to qemu-user through
# binfmt_misc (scripts/qemu-binfmt.sh), finds them there too. Tests that run
# no target but a script get the variable from TPA_EMULATOR_ENVIRONMENT.
set(TPA_EMULATOR_ENVIRONMENT QEMU_LD_PREFIX=${TPA_SYSROOT})
find_program(TPA_QEMU_AARCH64 qemu-aarch64-static)
if(TPA_QEMU_AARCH64)
  set(CMAKE_CROSSCOMPILING_EMULATOR /usr/bin/env ${TPA_EMULATOR_ENVIRONMENT} ${TPA_QEMU_AARCH64})
endif()
