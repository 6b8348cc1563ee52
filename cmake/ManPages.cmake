# Manual pages of the programs, written at build time from their --help by help2man
# (cmake/ManPage.cmake) and installed under share/man/man1.
find_program(ZEMBROL_HELP2MAN help2man)
if(NOT ZEMBROL_HELP2MAN)
  message(FATAL_ERROR "help2man not found: install it (scripts/install-deps.sh) or configure with "
                      "-DZEMBROL_BUILD_MAN=OFF")
endif()

# zembrol_man_page(TARGET NAME): PROGRAM.1, NAME being the one line of its NAME section.
function(zembrol_man_page target name)
  set(page ${PROJECT_BINARY_DIR}/man/${target}.1)
  add_custom_command(
      OUTPUT ${page}
      COMMAND ${CMAKE_COMMAND} -DHELP2MAN=${ZEMBROL_HELP2MAN} -DPROGRAM_DIR=$<TARGET_FILE_DIR:${target}>
              -DPROGRAM=$<TARGET_FILE_NAME:${target}> -DNAME=${name} -DOUTPUT=${page}
              -P ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/ManPage.cmake
      DEPENDS ${target} ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/ManPage.cmake
      COMMENT "Writing the manual page ${target}.1"
      VERBATIM)
  add_custom_target(${target}_man ALL DEPENDS ${page})
  install(FILES ${page} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT runtime)
endfunction()

file(MAKE_DIRECTORY ${PROJECT_BINARY_DIR}/man)
if(TARGET zembrol)
  zembrol_man_page(zembrol "spectral cleaning and polynomial Kalman filtering of number series")
endif()
if(TARGET zembrol-designer)
  zembrol_man_page(zembrol-designer "design forms of the package Zembrol's components")
endif()
