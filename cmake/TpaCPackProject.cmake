# Read by cpack before it makes the packages (CPACK_PROJECT_CONFIG_FILE). For
# packages of another architecture than the host's, dpkg-shlibdeps reads the
# program as one of that architecture: with its objdump, and the symbols
# files' architecture tags for it.
if(CPACK_DEBIAN_PACKAGE_ARCHITECTURE)
  set(ENV{DEB_HOST_ARCH} ${CPACK_DEBIAN_PACKAGE_ARCHITECTURE})
endif()
