# Hardening, as Debian builds its packages (dpkg-buildflags with
# DEB_BUILD_MAINT_OPTIONS=hardening=+all; Debian 12's leaves out stack-clash
# and control-flow protection, which later ones add), for everything this
# project compiles and links: the program, the runtime libraries, the tests,
# the benchmarks and the fuzzers, so that the tests run the code that ships.
#
# All are options of this directory tree, none a target's INTERFACE: the CMake
# package and the pkg-config file hand none of them on. Each library keeps its
# own protection inside whatever program it is linked into; how an adapter's
# own code is compiled and its program linked stays its author's choice. A
# Debian package of that adapter brings dpkg-buildflags' own set, which a
# second -D_FORTIFY_SOURCE would clash with, and a debug or sanitizer build of
# it wants some of these off (below).
include(CheckCXXCompilerFlag)
include(CheckCXXSourceCompiles)

# The stack: a canary in each function that has an array or takes the address
# of a local (stack-protector-strong); a large frame touched page by page, so
# that it cannot step over the guard page into another mapping (stack-clash);
# and branch targets marked for the processor's control-flow enforcement
# (cf-protection on x86; on arm64 branch-protection, which also signs return
# addresses; Debian 12's C start files carry no such mark, so the linked
# programs are not marked as a whole until they do). Each where the compiler
# takes it for the target: clang takes another target's flag with a warning
# alone, which -Werror makes the check refuse.
set(CMAKE_REQUIRED_FLAGS -Werror)
foreach(flag -fstack-protector-strong -fstack-clash-protection -fcf-protection -mbranch-protection=standard)
  string(MAKE_C_IDENTIFIER "TPA_HAVE${flag}" have)
  check_cxx_compiler_flag(${flag} ${have})
  if(${have})
    add_compile_options(${flag})
  endif()
endforeach()
unset(CMAKE_REQUIRED_FLAGS)

# Format strings: doubtful ones warned about, and a format that is not a
# literal and has no arguments an error, even where TPA_WERROR is off.
add_compile_options(-Wformat -Werror=format-security)

# The C library's checking variants (__read_chk, __snprintf_chk, ...) for
# calls whose buffer size the compiler can tell; level 3 also where the size
# is known only at run time. Level 3 where the compiler and C library have it,
# else 2. It works only on optimised code, so a Debug build goes without, and
# so does a sanitizer or fuzz build: AddressSanitizer checks those calls
# itself, and the checking variants would hide some of them from it. -U first:
# the compiler or the environment's CXXFLAGS may define it already.
set(CMAKE_REQUIRED_FLAGS "-O2 -U_FORTIFY_SOURCE -D_FORTIFY_SOURCE=3 -Werror")
check_cxx_source_compiles([[
#include <cstdio>
#if !defined(__USE_FORTIFY_LEVEL) || __USE_FORTIFY_LEVEL < 3
#error level 3 not supported
#endif
int main() { return 0; }]] TPA_HAVE_FORTIFY_SOURCE_3)
unset(CMAKE_REQUIRED_FLAGS)
if(TPA_HAVE_FORTIFY_SOURCE_3)
  set(TPA_FORTIFY_LEVEL 3)
else()
  set(TPA_FORTIFY_LEVEL 2)
endif()
# TPA_FORTIFIED: 1 or 0 for the build's configuration, as a generator
# expression (the program's hardening test reads it too).
if(TPA_SANITIZE OR TPA_FUZZ)
  set(TPA_FORTIFIED 0)
else()
  set(TPA_FORTIFIED "$<NOT:$<CONFIG:Debug>>")
endif()
add_compile_options("$<${TPA_FORTIFIED}:-U_FORTIFY_SOURCE;-D_FORTIFY_SOURCE=${TPA_FORTIFY_LEVEL}>")

# The data the loader writes, the GOT among it, read-only once loading is done
# (relro), and every symbol bound then rather than at its first call (now), so
# that nothing of it stays writable for a corrupted pointer to aim at.
add_link_options(LINKER:-z,relro LINKER:-z,now)

# PIE: each program loaded at an address of its own every run, so that an
# attacker cannot know where its code lies. All code is compiled for a program
# (-fPIE), the static libraries too, as Debian's compiler does by default: a
# library compiled for a shared object (-fPIC) would take each of its own
# functions for one that another library may replace, and inline none of them.
# Shared libraries, of which only the tests build stand-ins, get CMake's
# -fPIC. Programs are linked with -pie.
add_compile_options("$<$<NOT:$<STREQUAL:$<TARGET_PROPERTY:TYPE>,SHARED_LIBRARY>>:-fPIE>")
add_link_options("$<$<STREQUAL:$<TARGET_PROPERTY:TYPE>,EXECUTABLE>:-pie>")

# A STATIC program is a static PIE, which relocates itself at start: it holds
# the C library, zlib and libcrypto besides its own code, and at a fixed
# address all of that would lie where an attacker expects it. relro and now
# apply to it as well. tpa_program adds this after the -pie above, and of the
# two the last one counts.
set(TPA_STATIC_PROGRAM_LINK_OPTIONS -static-pie)
