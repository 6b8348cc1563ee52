# zembrol_add_library(NAME EXPORT_NAME HEADERS h... SOURCES s... DEPS lib...) builds one static
# library of the project, installs it with its headers under include/zembrol/<dir>/ and exports it
# as Zembrol::<EXPORT_NAME>. HEADERS are the library's public headers; the headers of its detail/
# directory are installed with them whether listed or not, since public headers include them
# (tests/install checks that every installed header compiles against the installed tree alone).
function(zembrol_add_library name)
  cmake_parse_arguments(ARG "" "EXPORT_NAME" "HEADERS;SOURCES;DEPS" ${ARGN})
  add_library(${name} STATIC ${ARG_SOURCES})
  add_library(Zembrol::${ARG_EXPORT_NAME} ALIAS ${name})
  set_target_properties(${name} PROPERTIES EXPORT_NAME ${ARG_EXPORT_NAME})
  target_include_directories(${name} PUBLIC
      $<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}>
      $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}/zembrol>)
  target_compile_features(${name} PUBLIC cxx_std_20)
  if(ARG_DEPS)
    target_link_libraries(${name} PUBLIC ${ARG_DEPS})
  endif()
  file(RELATIVE_PATH dir ${PROJECT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
  file(GLOB detail_headers CONFIGURE_DEPENDS RELATIVE ${CMAKE_CURRENT_SOURCE_DIR}
       ${CMAKE_CURRENT_SOURCE_DIR}/detail/*.hpp)
  list(APPEND ARG_HEADERS ${detail_headers})
  list(REMOVE_DUPLICATES ARG_HEADERS)
  foreach(header IN LISTS ARG_HEADERS)
    get_filename_component(sub ${header} DIRECTORY)
    install(FILES ${header} DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/zembrol/${dir}/${sub})
  endforeach()
  install(TARGETS ${name} EXPORT ZembrolTargets
          ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
          LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR})
endfunction()
