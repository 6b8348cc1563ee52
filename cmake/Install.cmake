# Install rules and the exported CMake package: after `cmake --install`, a consumer writes
#   find_package(Zembrol REQUIRED)
#   target_link_libraries(app PRIVATE Zembrol::spectral Zembrol::kalman)
include(CMakePackageConfigHelpers)

install(EXPORT ZembrolTargets
        NAMESPACE Zembrol::
        DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/Zembrol)

configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/ZembrolConfig.cmake.in
        ${CMAKE_CURRENT_BINARY_DIR}/ZembrolConfig.cmake
        INSTALL_DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/Zembrol)
write_basic_package_version_file(${CMAKE_CURRENT_BINARY_DIR}/ZembrolConfigVersion.cmake
        COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/ZembrolConfig.cmake
              ${CMAKE_CURRENT_BINARY_DIR}/ZembrolConfigVersion.cmake
        DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/Zembrol)
