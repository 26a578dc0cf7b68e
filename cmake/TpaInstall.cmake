# Install rules: the program with its manual page, README and user's guide
# (component runtime) and licence (component license), and the adapter runtime
# as static libraries with their headers and a CMake package (component sdk),
# so that another adapter is built with
#   find_package(TeleportAdapterSDK REQUIRED)
#   target_link_libraries(my-adapter PRIVATE tpa::sdk tpa::cliopt)
include(CMakePackageConfigHelpers)

if(TPA_SANITIZE)
  install(CODE [[message(FATAL_ERROR "a sanitizer build is not installed: its libraries need the sanitizer runtime. Install from a build without TPA_SANITIZE.")]])
  return()
endif()

set(TPA_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/TeleportAdapterSDK)

install(TARGETS teleport-adapter RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT runtime)

list(TRANSFORM TPA_RUNTIME_LIBS PREPEND tpa_ OUTPUT_VARIABLE _tpa_targets)
install(TARGETS ${_tpa_targets} EXPORT TeleportAdapterSDKTargets
        ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT sdk)
# The headers, installed under include/tpa/ in their source folders: the API,
# which an adapter's own code includes ("tpa/sdk/adapter.h") and each
# library's CMakeLists.txt names (tpa_api_headers), and in each package's
# internal/ folder what the API includes in turn but is no API, found by
# following the API's includes. Nothing else is installed: the archive
# engine, the platform helpers and the test helpers stay behind.
# tests/install_test.sh checks the first list against the authors' guide's
# and the second against what the compiler reads through the first.
set(TPA_PUBLIC_HEADERS)
foreach(name ${TPA_RUNTIME_LIBS})
  get_target_property(_tpa_api tpa_${name} TPA_API_HEADERS)
  if(_tpa_api)
    list(APPEND TPA_PUBLIC_HEADERS ${_tpa_api})
  endif()
endforeach()
list(SORT TPA_PUBLIC_HEADERS)
set(_tpa_unread ${TPA_PUBLIC_HEADERS})
set(_tpa_read)
while(_tpa_unread)
  list(POP_FRONT _tpa_unread header)
  list(APPEND _tpa_read ${header})
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/${header})
  file(STRINGS ${PROJECT_SOURCE_DIR}/${header} _tpa_includes REGEX "^#include \"tpa/[^\"]+\"")
  foreach(line ${_tpa_includes})
    string(REGEX REPLACE "^#include \"tpa/([^\"]+)\".*" "\\1" included "${line}")
    if(NOT included IN_LIST _tpa_read AND NOT included IN_LIST _tpa_unread)
      list(APPEND _tpa_unread ${included})
    endif()
  endforeach()
endwhile()
set(TPA_INTERNAL_HEADERS ${_tpa_read})
list(FILTER TPA_INTERNAL_HEADERS INCLUDE REGEX "/internal/")
list(SORT TPA_INTERNAL_HEADERS)
foreach(header ${TPA_PUBLIC_HEADERS} ${TPA_INTERNAL_HEADERS})
  cmake_path(GET header PARENT_PATH dir)
  install(FILES ${PROJECT_SOURCE_DIR}/${header} DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/tpa/${dir} COMPONENT sdk)
endforeach()

install(EXPORT TeleportAdapterSDKTargets NAMESPACE tpa:: DESTINATION ${TPA_CMAKE_DIR} COMPONENT sdk)
configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/TeleportAdapterSDKConfig.cmake.in
                              ${PROJECT_BINARY_DIR}/TeleportAdapterSDKConfig.cmake
                              INSTALL_DESTINATION ${TPA_CMAKE_DIR})
# Before 1.0 a minor version may change the interface.
write_basic_package_version_file(${PROJECT_BINARY_DIR}/TeleportAdapterSDKConfigVersion.cmake
                                 VERSION ${PROJECT_VERSION} COMPATIBILITY SameMinorVersion)
install(FILES ${PROJECT_BINARY_DIR}/TeleportAdapterSDKConfig.cmake
              ${PROJECT_BINARY_DIR}/TeleportAdapterSDKConfigVersion.cmake
        DESTINATION ${TPA_CMAKE_DIR} COMPONENT sdk)

# The same libraries for pkg-config, beside the CMake package: in link order
# (each before the ones it builds on), and as Libs.private what the CMake
# package adds for this build: the dl library, which opens zlib and ISA-L at
# run time; in a static build the static zlib instead.
set(TPA_PC_DIR ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
file(RELATIVE_PATH TPA_PC_PREFIX_FROM_PCDIR /prefix/${TPA_PC_DIR} /prefix)
string(REGEX REPLACE "/$" "" TPA_PC_PREFIX_FROM_PCDIR "${TPA_PC_PREFIX_FROM_PCDIR}")
set(_tpa_pc_libs ${TPA_RUNTIME_LIBS})
list(REVERSE _tpa_pc_libs)
list(TRANSFORM _tpa_pc_libs PREPEND -ltpa_)
list(JOIN _tpa_pc_libs " " TPA_PC_LIBS)
set(_tpa_pc_private)
if(STATIC)
  list(APPEND _tpa_pc_private -l:libz.a)
endif()
foreach(lib ${CMAKE_DL_LIBS})
  list(APPEND _tpa_pc_private -l${lib})
endforeach()
list(JOIN _tpa_pc_private " " TPA_PC_LIBS_PRIVATE)
configure_file(${PROJECT_SOURCE_DIR}/cmake/teleport-adapter-sdk.pc.in
               ${PROJECT_BINARY_DIR}/teleport-adapter-sdk.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/teleport-adapter-sdk.pc DESTINATION ${TPA_PC_DIR} COMPONENT sdk)

# For adapter authors (component sdk, the -dev package): their guide, and the
# whole example adapter, which a copy of the folder builds and tests against
# the installed packages alone. Its CMakeLists.txt is installed without the
# part that only the runtime's own build reads.
set(TPA_DEV_DOC_DIR ${CMAKE_INSTALL_DATAROOTDIR}/doc/teleport-adapter-dev)
install(FILES ${PROJECT_SOURCE_DIR}/doc/authors-guide.md DESTINATION ${TPA_DEV_DOC_DIR} COMPONENT sdk)
file(READ ${PROJECT_SOURCE_DIR}/examples/CMakeLists.txt _tpa_example_cmake)
string(REGEX REPLACE "# In the runtime's own build[^\n]*\n.*# \\(end of the runtime's own build\\)\n\n" ""
       _tpa_example_cmake "${_tpa_example_cmake}")
file(WRITE ${PROJECT_BINARY_DIR}/examples/CMakeLists.txt.installed "${_tpa_example_cmake}")
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/examples/CMakeLists.txt)
install(FILES ${PROJECT_BINARY_DIR}/examples/CMakeLists.txt.installed DESTINATION ${TPA_DEV_DOC_DIR}/examples
        RENAME CMakeLists.txt COMPONENT sdk)
install(FILES ${PROJECT_SOURCE_DIR}/examples/main.cpp ${PROJECT_SOURCE_DIR}/examples/jobs.h
              ${PROJECT_SOURCE_DIR}/examples/example_test.cpp
        DESTINATION ${TPA_DEV_DOC_DIR}/examples COMPONENT sdk)

# The program's documentation: the README and the user's guide beside it, and
# the manual page compressed as Debian's tools do (-9n: no name or time in the
# header), which man reads as it is. The licence is for `make install` alone:
# the Debian packages carry it in their copyright file instead
# (cmake/TpaPackage.cmake).
set(_tpa_man_page ${PROJECT_BINARY_DIR}/doc/teleport-adapter.1.gz)
add_custom_command(OUTPUT ${_tpa_man_page}
                   COMMAND ${CMAKE_COMMAND} -E make_directory ${PROJECT_BINARY_DIR}/doc
                   COMMAND gzip -9n -c ${PROJECT_SOURCE_DIR}/doc/teleport-adapter.1 > ${_tpa_man_page}
                   DEPENDS ${PROJECT_SOURCE_DIR}/doc/teleport-adapter.1)
add_custom_target(tpa_man_page ALL DEPENDS ${_tpa_man_page})
install(FILES ${_tpa_man_page} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT runtime)
install(FILES ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/doc/user-guide.md
        DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT runtime)
install(FILES ${PROJECT_SOURCE_DIR}/LICENSE DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT license)
