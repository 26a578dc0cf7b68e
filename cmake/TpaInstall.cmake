# Install rules: the program with its README and licence (component runtime),
# and the adapter runtime as static libraries with their headers and a CMake
# package (component sdk), so that another adapter is built with
#   find_package(TeleportAdapterSDK REQUIRED)
#   target_link_libraries(my-adapter PRIVATE tpa::sdk tpa::cliopt)
include(CMakePackageConfigHelpers)

if(TPA_SANITIZE)
  install(CODE [[message(FATAL_ERROR "a sanitizer build is not installed: its libraries need the sanitizer runtime. Install from a build without TPA_SANITIZE.")]])
  return()
endif()

set(TPA_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/TeleportAdapterSDK)

install(TARGETS teleport-adapter RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT runtime)
install(FILES ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/LICENSE
        DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT runtime)

list(TRANSFORM TPA_RUNTIME_LIBS PREPEND tpa_ OUTPUT_VARIABLE _tpa_targets)
install(TARGETS ${_tpa_targets} EXPORT TeleportAdapterSDKTargets
        ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT sdk)
# Public headers keep their folders; test helpers and the igzip loader stay behind.
foreach(dir ${TPA_RUNTIME_LIBS})
  install(DIRECTORY ${PROJECT_SOURCE_DIR}/${dir}/ DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/tpa/${dir} COMPONENT sdk
          FILES_MATCHING PATTERN "*.h"
          PATTERN "*_test_util.h" EXCLUDE
          PATTERN "test_support.h" EXCLUDE
          PATTERN "isal.h" EXCLUDE)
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
