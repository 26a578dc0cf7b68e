# `make package`: two Debian packages from one build, one per install
# component. teleport-adapter holds the program (component runtime) and
# teleport-adapter-dev the runtime for adapter authors (component sdk: whatever
# that component installs, so nothing is listed here twice). Each carries the
# copyright file and changelog that Debian asks of every package; `make
# install` leaves those two out (only an install of their component, as CPack
# makes, takes them).
set(TPA_PACKAGE_MAINTAINER "teleport-adapter maintainers <maintainers@teleport-adapter.invalid>"
    CACHE STRING "Maintainer of the Debian packages, as \"Name <address>\"")
if(NOT TPA_PACKAGE_MAINTAINER MATCHES "^[^<>]*[^<> ] <[^<>@ ]+@[^<>@ ]+>$")
  message(FATAL_ERROR "TPA_PACKAGE_MAINTAINER must read \"Name <address>\", not \"${TPA_PACKAGE_MAINTAINER}\"")
endif()

# The changelog's date is that of the source, so that the same source gives
# the same changelog: SOURCE_DATE_EPOCH when set, else the last commit's time
# (string(TIMESTAMP) reads SOURCE_DATE_EPOCH), else the time of configuring.
set(_tpa_epoch_was_set FALSE)
if(NOT DEFINED ENV{SOURCE_DATE_EPOCH})
  execute_process(COMMAND git -C ${PROJECT_SOURCE_DIR} log -1 --format=%ct
                  OUTPUT_VARIABLE _tpa_epoch OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET RESULT_VARIABLE _tpa_git)
  if(_tpa_git EQUAL 0 AND _tpa_epoch MATCHES "^[0-9]+$")
    set(ENV{SOURCE_DATE_EPOCH} ${_tpa_epoch})
    set(_tpa_epoch_was_set TRUE)
  endif()
endif()
string(TIMESTAMP TPA_CHANGELOG_DATE "%a, %d %b %Y %H:%M:%S +0000" UTC)
if(_tpa_epoch_was_set)
  unset(ENV{SOURCE_DATE_EPOCH})
endif()

# Both packages are native (built by this project from its own source), so
# the changelog is changelog.gz, compressed as Debian's tools do (-9n: no name
# or time in the header). It is made when configuring: all it holds is known then.
set(_tpa_deb_dir ${PROJECT_BINARY_DIR}/debian)
configure_file(${PROJECT_SOURCE_DIR}/doc/changelog.in ${_tpa_deb_dir}/changelog @ONLY)
execute_process(COMMAND gzip -9n -c ${_tpa_deb_dir}/changelog OUTPUT_FILE ${_tpa_deb_dir}/changelog.gz
                RESULT_VARIABLE _tpa_gzip)
if(NOT _tpa_gzip EQUAL 0)
  message(FATAL_ERROR "gzip could not compress ${_tpa_deb_dir}/changelog")
endif()
install(FILES ${PROJECT_SOURCE_DIR}/doc/copyright ${_tpa_deb_dir}/changelog.gz
        DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/teleport-adapter COMPONENT runtime EXCLUDE_FROM_ALL)
install(FILES ${PROJECT_SOURCE_DIR}/doc/copyright ${_tpa_deb_dir}/changelog.gz
        DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/teleport-adapter-dev COMPONENT sdk EXCLUDE_FROM_ALL)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME teleport-adapter)
set(CPACK_PACKAGE_CONTACT ${TPA_PACKAGE_MAINTAINER})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL runtime sdk)
set(CPACK_STRIP_FILES ON)
set(CPACK_TPA_STRIP ${CMAKE_STRIP})
set(CPACK_PRE_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/cmake/TpaDebianStrip.cmake)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)

# A cross build names the packages' architecture (its toolchain file,
# cmake/toolchain-*.cmake), and dpkg-shlibdeps finds the target's libraries,
# and the dependencies that using them takes, in the build's sysroot
# (scripts/sysroot.sh joins the symbols and shlibs files of its packages
# there) before any folder of the host's. cmake/TpaCPackProject.cmake tells
# dpkg-shlibdeps the architecture too.
if(CMAKE_CROSSCOMPILING)
  set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE ${TPA_DEBIAN_ARCH})
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${TPA_SYSROOT}/lib/${CMAKE_LIBRARY_ARCHITECTURE}
                                                  ${TPA_SYSROOT}/usr/lib/${CMAKE_LIBRARY_ARCHITECTURE})
endif()
set(CPACK_PROJECT_CONFIG_FILE ${PROJECT_SOURCE_DIR}/cmake/TpaCPackProject.cmake)

# Summaries and extended descriptions, in lines that fit the 80 columns
# Debian's tools show; a line of its own "." parts paragraphs, and no other
# line may start with one.
set(CPACK_DEBIAN_RUNTIME_PACKAGE_NAME teleport-adapter)
set(CPACK_DEBIAN_RUNTIME_PACKAGE_SECTION utils)
string(JOIN "\n" CPACK_DEBIAN_RUNTIME_DESCRIPTION
  "CI/CD pipeline stage that installs and runs Teleport"
  "A pipeline runs teleport-adapter as one stage of a job. 'install' unpacks"
  "a downloaded Teleport release archive (.tar or .tar.gz, checked against"
  "its published checksum when one lies beside it) into an install directory"
  "and records the executable's path; 'execute' starts that executable with"
  "a configuration file and hands its exit code back. Pipeline and adapter"
  "talk through a JSON state file.")
set(CPACK_DEBIAN_SDK_PACKAGE_NAME teleport-adapter-dev)
set(CPACK_DEBIAN_SDK_PACKAGE_SECTION libdevel)
string(JOIN "\n" CPACK_DEBIAN_SDK_DESCRIPTION
  "runtime for writing CI/CD pipeline adapters"
  "The adapter runtime that teleport-adapter is built on, for writing other"
  "adapters: programs that a CI/CD pipeline runs as one stage of a job and"
  "that share the job's state through a JSON state file. The runtime loads"
  "and saves that file into a typed C++ record, runs the adapter's workflow"
  "and ends with its exit code, describes the adapter's inputs and outputs"
  "for the pipeline, logs in the form the pipeline asks for, and unpacks tar"
  "archives, plain or gzip-compressed."
  "."
  "This package holds the static libraries, their C++20 headers under tpa/,"
  "the CMake package TeleportAdapterSDK and a pkg-config file.")

if(STATIC)
  set(CPACK_DEBIAN_RUNTIME_PACKAGE_SHLIBDEPS OFF)  # a static program needs no library
  set(CPACK_DEBIAN_RUNTIME_PACKAGE_DEPENDS "")
else()
  set(CPACK_DEBIAN_RUNTIME_PACKAGE_SHLIBDEPS ON)
  # Libraries opened with dlopen are out of dpkg-shlibdeps' sight. zlib is a
  # dependency: where ISA-L is missing (it is only recommended) a .tar.gz
  # release is inflated through zlib, and without both it cannot be installed;
  # zlib1g is on every Debian system (dpkg itself needs it), so depending on it
  # costs nothing. ISA-L and libcrypto are recommended: without ISA-L gzip is
  # slower; without libcrypto only an install that finds a published checksum
  # fails, saying so. libz.so.1 comes in Debian's package zlib1g, libisal.so.2
  # in libisal2, libcrypto.so.3 in libssl3.
  string(REGEX REPLACE "^libz\\.so\\.([0-9]+)$" "zlib\\1g" CPACK_DEBIAN_RUNTIME_PACKAGE_DEPENDS ${ZLIB_SONAME})
  set(_tpa_recommends "")
  if(NOT TPA_INFLATE_ZLIB)
    string(REGEX REPLACE "^lib(.+)\\.so\\.([0-9]+)$" "lib\\1\\2" _tpa_isal_package ${ISAL_SONAME})
    list(APPEND _tpa_recommends ${_tpa_isal_package})
  endif()
  string(REGEX REPLACE "^libcrypto\\.so\\.([0-9]+)$" "libssl\\1" _tpa_crypto_package ${CRYPTO_SONAME})
  list(APPEND _tpa_recommends ${_tpa_crypto_package})
  list(JOIN _tpa_recommends ", " CPACK_DEBIAN_RUNTIME_PACKAGE_RECOMMENDS)
endif()

# What an adapter linked against the static libraries needs at link time.
# dpkg-shlibdeps reads only programs and shared libraries, so this is listed
# by hand. The dynamic build opens ISA-L and zlib at run time through the C
# library alone; the static one links zlib's static library in, which its
# CMake package asks for. libcrypto serves only the program's installer.
set(CPACK_DEBIAN_SDK_PACKAGE_SHLIBDEPS OFF)
set(CPACK_DEBIAN_SDK_PACKAGE_DEPENDS libc6-dev)
if(STATIC)
  string(APPEND CPACK_DEBIAN_SDK_PACKAGE_DEPENDS ", zlib1g-dev")
endif()
include(CPack)
