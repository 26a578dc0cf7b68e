# `make package`: a Debian package of the program with its README and licence
# (the runtime component; the libraries for adapter authors come with `make install`).
set(TPA_PACKAGE_CONTACT "teleport-adapter maintainers" CACHE STRING "Maintainer field of the Debian package")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME teleport-adapter)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "CI/CD pipeline stage that installs and runs Teleport")
# The extended description, in lines that fit the 80 columns Debian's tools show.
string(JOIN "\n" CPACK_PACKAGE_DESCRIPTION
  "A pipeline runs teleport-adapter as one stage of a job. 'install' unpacks"
  "a downloaded Teleport release archive (.tar or .tar.gz, checked against"
  "its published checksum when one lies beside it) into an install directory"
  "and records the executable's path; 'execute' starts that executable with"
  "a configuration file and hands its exit code back. Pipeline and adapter"
  "talk through a JSON state file.")
set(CPACK_PACKAGE_CONTACT ${TPA_PACKAGE_CONTACT})
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_RESOURCE_FILE_README ${PROJECT_SOURCE_DIR}/README.md)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_INSTALL_CMAKE_PROJECTS "${PROJECT_BINARY_DIR};${PROJECT_NAME};runtime;/")
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
if(STATIC)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS OFF)  # a static program needs no library
else()
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  # Libraries opened with dlopen are out of dpkg-shlibdeps' sight. zlib is a
  # dependency: where ISA-L is missing (it is only recommended) a .tar.gz
  # release is inflated through zlib, and without both it cannot be installed;
  # zlib1g is on every Debian system (dpkg itself needs it), so depending on it
  # costs nothing. ISA-L and libcrypto are recommended: without ISA-L gzip is
  # slower; without libcrypto only an install that finds a published checksum
  # fails, saying so. libz.so.1 comes in Debian's package zlib1g, libisal.so.2
  # in libisal2, libcrypto.so.3 in libssl3.
  string(REGEX REPLACE "^libz\\.so\\.([0-9]+)$" "zlib\\1g" CPACK_DEBIAN_PACKAGE_DEPENDS ${ZLIB_SONAME})
  set(_tpa_recommends "")
  if(NOT TPA_INFLATE_ZLIB)
    string(REGEX REPLACE "^lib(.+)\\.so\\.([0-9]+)$" "lib\\1\\2" _tpa_isal_package ${ISAL_SONAME})
    list(APPEND _tpa_recommends ${_tpa_isal_package})
  endif()
  string(REGEX REPLACE "^libcrypto\\.so\\.([0-9]+)$" "libssl\\1" _tpa_crypto_package ${CRYPTO_SONAME})
  list(APPEND _tpa_recommends ${_tpa_crypto_package})
  list(JOIN _tpa_recommends ", " CPACK_DEBIAN_PACKAGE_RECOMMENDS)
endif()
include(CPack)
