# cmake -DSOURCE_DIR=... -DWORK_DIR=... -DGENERATOR=... -DCXX_COMPILER=... -DOPTION=ZEMBROL_BUILD_X
#       -DABSENT=a,b,... -DPRESENT=c,d,... -P ConfigureWithout.cmake
# Configures the project afresh in WORK_DIR with OPTION off and every other option at its default,
# and checks its targets (those of the project and the imported ones it links, as CMake's graph of
# them names them): none of ABSENT may be there, all of PRESENT must.
cmake_minimum_required(VERSION 3.25)
foreach(var SOURCE_DIR WORK_DIR GENERATOR CXX_COMPILER OPTION)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "ConfigureWithout.cmake needs -D${var}=...")
  endif()
endforeach()
file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR})
file(WRITE ${WORK_DIR}/CMakeGraphVizOptions.cmake "set(GRAPHVIZ_CUSTOM_TARGETS TRUE)\n")
execute_process(COMMAND ${CMAKE_COMMAND} -S ${SOURCE_DIR} -B ${WORK_DIR} -G ${GENERATOR}
                        -DCMAKE_CXX_COMPILER=${CXX_COMPILER} -D${OPTION}=OFF --graphviz=${WORK_DIR}/targets.dot
                RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE output)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "configuring with ${OPTION}=OFF failed (${status}):\n${output}")
endif()
file(STRINGS ${WORK_DIR}/targets.dot labels REGEX "label = \"")
set(targets "")
foreach(line IN LISTS labels)
  # A target's label may go on with its alias: "zembrol_spectral\n(Zembrol::spectral)".
  string(REGEX REPLACE ".*label = \"([^\"\\]*).*" "\\1" target "${line}")
  list(APPEND targets ${target})
endforeach()
string(REPLACE "," ";" ABSENT "${ABSENT}")
string(REPLACE "," ";" PRESENT "${PRESENT}")
foreach(target IN LISTS ABSENT)
  if(target IN_LIST targets)
    message(FATAL_ERROR "with ${OPTION}=OFF the project still has ${target}")
  endif()
endforeach()
foreach(target IN LISTS PRESENT)
  if(NOT target IN_LIST targets)
    message(FATAL_ERROR "with ${OPTION}=OFF the project lacks ${target}")
  endif()
endforeach()
message(STATUS "${OPTION}=OFF: ok")
