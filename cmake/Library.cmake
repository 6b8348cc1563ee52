# How the project's libraries are built and installed.
#
# Headers install under include/zembrol/ and users write #include <zembrol/spectral/DvLowPassFilter.hpp>,
# so that no installed header can clash with another project's platform/ or detail/. An installed
# header therefore reaches the project's other headers by a path relative to itself
# ("../platform/Component.hpp", "detail/Buffer.hpp"), the one spelling that finds the same file in the
# source tree and in an installed prefix; tests/install compiles every installed header against the
# installed tree alone. Sources inside the tree keep writing "platform/Component.hpp".
#
# In the build tree, include/zembrol is a link to the source root, so a project that builds Zembrol as a
# subdirectory writes the same <zembrol/...> includes as one that uses an installed copy.
set(ZEMBROL_BUILD_INCLUDE_DIR ${PROJECT_BINARY_DIR}/include)
file(MAKE_DIRECTORY ${ZEMBROL_BUILD_INCLUDE_DIR})
file(CREATE_LINK ${PROJECT_SOURCE_DIR} ${ZEMBROL_BUILD_INCLUDE_DIR}/zembrol SYMBOLIC)

# Install rules name their component: "development" for headers, static archives, the link-time
# name of shared libraries and the CMake and pkg-config files; everything else (programs, shared
# libraries, the package, help, manuals, documentation) is "runtime".
set(CMAKE_INSTALL_DEFAULT_COMPONENT_NAME runtime)

# Installed programs find the project's shared libraries (BUILD_SHARED_LIBS=ON, or the run-time
# library vcl40) in the prefix's libdir, wherever the prefix has been moved to. Libraries get $ORIGIN
# from zembrol_library_properties.
file(RELATIVE_PATH zembrol_bin_to_lib ${CMAKE_INSTALL_FULL_BINDIR} ${CMAKE_INSTALL_FULL_LIBDIR})
set(CMAKE_INSTALL_RPATH "$ORIGIN/${zembrol_bin_to_lib}")
unset(zembrol_bin_to_lib)

# zembrol_library_properties(TARGET): what every installed library shares: the include directories,
# the language level and, for a shared library, a versioned SONAME (libX.so.MAJOR) and RUNPATH
# $ORIGIN, so that a host that opens it by path (dlopen, Python's ctypes) needs no LD_LIBRARY_PATH
# to find the libraries installed beside it.
function(zembrol_library_properties target)
  target_include_directories(${target} PUBLIC
      $<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}>
      $<BUILD_INTERFACE:${ZEMBROL_BUILD_INCLUDE_DIR}>
      $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>)
  target_compile_features(${target} PUBLIC cxx_std_20)
  set_target_properties(${target} PROPERTIES
      VERSION ${PROJECT_VERSION}
      SOVERSION ${PROJECT_VERSION_MAJOR}
      INSTALL_RPATH "$ORIGIN")
endfunction()

# zembrol_install_library(TARGET): installs TARGET into the exported set ZembrolTargets.
function(zembrol_install_library target)
  install(TARGETS ${target} EXPORT ZembrolTargets
          ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT development
          LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT runtime NAMELINK_COMPONENT development)
endfunction()

# zembrol_install_headers(header...): installs the headers, named relative to the current source
# directory, at their place in the source tree under include/zembrol/.
function(zembrol_install_headers)
  foreach(header IN LISTS ARGN)
    get_filename_component(path ${header} ABSOLUTE)
    file(RELATIVE_PATH path ${PROJECT_SOURCE_DIR} ${path})
    get_filename_component(dir ${path} DIRECTORY)
    install(FILES ${header} DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/zembrol/${dir} COMPONENT development)
  endforeach()
endfunction()

# zembrol_add_library(NAME EXPORT_NAME HEADERS h... SOURCES s... DEPS lib...) builds one library of the
# project (static, or shared with BUILD_SHARED_LIBS=ON), installs it with its headers under
# include/zembrol/<dir>/ and exports it as Zembrol::<EXPORT_NAME>. HEADERS are the library's public
# headers; the headers of its detail/ directory are installed with them whether listed or not, since
# public headers include them.
function(zembrol_add_library name)
  cmake_parse_arguments(ARG "" "EXPORT_NAME" "HEADERS;SOURCES;DEPS" ${ARGN})
  add_library(${name} ${ARG_SOURCES})
  add_library(Zembrol::${ARG_EXPORT_NAME} ALIAS ${name})
  set_target_properties(${name} PROPERTIES EXPORT_NAME ${ARG_EXPORT_NAME})
  zembrol_library_properties(${name})
  if(ARG_DEPS)
    target_link_libraries(${name} PUBLIC ${ARG_DEPS})
  endif()
  file(GLOB detail_headers CONFIGURE_DEPENDS RELATIVE ${CMAKE_CURRENT_SOURCE_DIR}
       ${CMAKE_CURRENT_SOURCE_DIR}/detail/*.hpp)
  list(APPEND ARG_HEADERS ${detail_headers})
  list(REMOVE_DUPLICATES ARG_HEADERS)
  zembrol_install_headers(${ARG_HEADERS})
  zembrol_install_library(${name})
endfunction()
