# Install rules and the exported CMake package: after `cmake --install`, a consumer writes
#   find_package(Zembrol REQUIRED)            # or: REQUIRED COMPONENTS spectral kalman
#   target_link_libraries(app PRIVATE Zembrol::spectral Zembrol::kalman)
# or, without CMake, `pkg-config --cflags --libs zembrol`. tests/install installs the tree into scratch
# prefixes and builds such consumers.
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
        DESTINATION ${ZEMBROL_INSTALL_CMAKEDIR}
        COMPONENT development)

configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/ZembrolConfig.cmake.in
        ${CMAKE_CURRENT_BINARY_DIR}/ZembrolConfig.cmake
        INSTALL_DESTINATION ${ZEMBROL_INSTALL_CMAKEDIR})
write_basic_package_version_file(${CMAKE_CURRENT_BINARY_DIR}/ZembrolConfigVersion.cmake
        COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/ZembrolConfig.cmake
              ${CMAKE_CURRENT_BINARY_DIR}/ZembrolConfigVersion.cmake
        DESTINATION ${ZEMBROL_INSTALL_CMAKEDIR}
        COMPONENT development)

# zembrol.pc names the prefix it is installed into, which `cmake --install --prefix` chooses only at
# install time: the file is written then, in a directory of that prefix's own (two installs from one
# build tree may run at once). The libraries need nothing beyond the standard library.
foreach(dir LIBDIR INCLUDEDIR)
  if(IS_ABSOLUTE ${CMAKE_INSTALL_${dir}})
    set(ZEMBROL_PC_${dir} ${CMAKE_INSTALL_${dir}})
  else()
    set(ZEMBROL_PC_${dir} "\${prefix}/${CMAKE_INSTALL_${dir}}")
  endif()
endforeach()
configure_file(${CMAKE_CURRENT_LIST_DIR}/zembrol.pc.in ${CMAKE_CURRENT_BINARY_DIR}/zembrol.pc.in @ONLY)
if(IS_ABSOLUTE ${CMAKE_INSTALL_LIBDIR})
  set(zembrol_pc_destination ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
else()
  set(zembrol_pc_destination "\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_LIBDIR}/pkgconfig")
endif()
install(CODE "
  file(READ \"${CMAKE_CURRENT_BINARY_DIR}/zembrol.pc.in\" text)
  string(REPLACE \"%PREFIX%\" \"\${CMAKE_INSTALL_PREFIX}\" text \"\${text}\")
  string(MD5 prefix_tag \"\${CMAKE_INSTALL_PREFIX}\")
  set(pc \"${CMAKE_CURRENT_BINARY_DIR}/pkgconfig/\${prefix_tag}/zembrol.pc\")
  file(WRITE \"\${pc}\" \"\${text}\")
  file(INSTALL DESTINATION \"${zembrol_pc_destination}\" TYPE FILE FILES \"\${pc}\")"
  COMPONENT development)

# The user's documentation: the README, its pages in docs/ with the pictures they show (in docs/ again,
# so that the README's links lead to them) and whatever licence file the tree carries. The notes for
# developers (docs/dev) and the benchmark results stay in the tree.
file(GLOB zembrol_licence ${PROJECT_SOURCE_DIR}/LICENSE* ${PROJECT_SOURCE_DIR}/LICENCE* ${PROJECT_SOURCE_DIR}/COPYING*)
install(FILES ${PROJECT_SOURCE_DIR}/README.md ${zembrol_licence}
        DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/zembrol
        COMPONENT runtime)
file(GLOB zembrol_doc_pages ${PROJECT_SOURCE_DIR}/docs/*.md)
install(FILES ${zembrol_doc_pages}
        DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/zembrol/docs
        COMPONENT runtime)
install(DIRECTORY ${PROJECT_SOURCE_DIR}/docs/images
        DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/zembrol/docs
        COMPONENT runtime)
