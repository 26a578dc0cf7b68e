# `make package`: a Debian package of the program with its README and licence
# (the runtime component; the libraries for adapter authors come with `make install`).
set(TPA_PACKAGE_CONTACT "teleport-adapter maintainers" CACHE STRING "Maintainer field of the Debian package")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME teleport-adapter)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "CI/CD pipeline stage that installs and runs Teleport")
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
  # Libraries opened with dlopen, out of dpkg-shlibdeps' sight, and only
  # recommended: the program works without either. Without ISA-L gzip is
  # inflated through zlib (linked in), slower; without libcrypto only an
  # install that finds a published checksum fails, saying so. libisal.so.2
  # comes in Debian's package libisal2, libcrypto.so.3 in libssl3.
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
