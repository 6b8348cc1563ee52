# Install rules and the exported CMake package: after `cmake --install`, a consumer writes
#   find_package(Zembrol REQUIRED)            # or: REQUIRED COMPONENTS spectral kalman
#   target_link_libraries(app PRIVATE Zembrol::spectral Zembrol::kalman)
# tests/install installs the tree into a scratch prefix and builds such a consumer.
include(CMakePackageConfigHelpers)
set(ZEMBROL_INSTALL_CMAKEDIR ${CMAKE_INSTALL_LIBDIR}/cmake/Zembrol)

# A static library hands its own dependencies on to whoever links it, so every imported target
# that an exported library links to (Threads::Threads, say) must be found again by the consumer
# before ZembrolTargets.cmake names it. The exported libraries are those with an EXPORT_NAME.
function(zembrol_exported_packages dir out)
  set(packages "")
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  foreach(target IN LISTS targets)
    get_target_property(type ${target} TYPE)
    get_target_property(export_name ${target} EXPORT_NAME)
    if(NOT export_name OR NOT type MATCHES "LIBRARY$")
      continue()
    endif()
    get_target_property(links ${target} INTERFACE_LINK_LIBRARIES)
    if(type STREQUAL "STATIC_LIBRARY")
      get_target_property(private_links ${target} LINK_LIBRARIES)
      list(APPEND links ${private_links})
    endif()
    string(REGEX MATCHALL "[A-Za-z0-9_]+::" namespaces "${links}")
    list(APPEND packages ${namespaces})
  endforeach()
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(subdir IN LISTS subdirs)
    zembrol_exported_packages(${subdir} sub_packages)
    list(APPEND packages ${sub_packages})
  endforeach()
  set(${out} ${packages} PARENT_SCOPE)
endfunction()
zembrol_exported_packages(${PROJECT_SOURCE_DIR} zembrol_packages)
list(TRANSFORM zembrol_packages REPLACE "::$" "")
list(REMOVE_ITEM zembrol_packages Zembrol)
list(REMOVE_DUPLICATES zembrol_packages)
set(ZEMBROL_FIND_DEPENDENCIES "")
foreach(package IN LISTS zembrol_packages)
  string(APPEND ZEMBROL_FIND_DEPENDENCIES "find_dependency(${package})\n")
endforeach()

install(EXPORT ZembrolTargets
        NAMESPACE Zembrol::
        DESTINATION ${ZEMBROL_INSTALL_CMAKEDIR})

configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/ZembrolConfig.cmake.in
        ${CMAKE_CURRENT_BINARY_DIR}/ZembrolConfig.cmake
        INSTALL_DESTINATION ${ZEMBROL_INSTALL_CMAKEDIR})
write_basic_package_version_file(${CMAKE_CURRENT_BINARY_DIR}/ZembrolConfigVersion.cmake
        COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/ZembrolConfig.cmake
              ${CMAKE_CURRENT_BINARY_DIR}/ZembrolConfigVersion.cmake
        DESTINATION ${ZEMBROL_INSTALL_CMAKEDIR})
