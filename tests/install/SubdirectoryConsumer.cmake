# cmake -DSOURCE_DIR=... -DWORK_DIR=... -DGENERATOR=... -DCXX_COMPILER=... -DCONFIG=... [-DCXX_FLAGS=...]
#       -DJOBS=... -P SubdirectoryConsumer.cmake
# Configures subdirectory/, a project that takes the tree in with add_subdirectory, builds its
# consumer and runs it. WORK_DIR is kept between runs: a second run rebuilds only what changed.
cmake_minimum_required(VERSION 3.25)
foreach(var SOURCE_DIR WORK_DIR GENERATOR CXX_COMPILER JOBS)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "SubdirectoryConsumer.cmake needs -D${var}=...")
  endif()
endforeach()
include(${CMAKE_CURRENT_LIST_DIR}/Step.cmake)
step("configuring the project that takes Zembrol in" ${CMAKE_COMMAND}
     -S ${SOURCE_DIR}/tests/install/subdirectory -B ${WORK_DIR} -G ${GENERATOR}
     -DCMAKE_CXX_COMPILER=${CXX_COMPILER} -DCMAKE_BUILD_TYPE=${CONFIG} "-DCMAKE_CXX_FLAGS=${CXX_FLAGS}"
     -DZEMBROL_SOURCE_DIR=${SOURCE_DIR})
set(config_args "")
if(CONFIG)
  set(config_args --config ${CONFIG})
endif()
step("building its consumer" ${CMAKE_COMMAND} --build ${WORK_DIR} --target zembrol_consumer --parallel ${JOBS}
     ${config_args})
find_program(consumer zembrol_consumer PATHS ${WORK_DIR} ${WORK_DIR}/${CONFIG} NO_DEFAULT_PATH REQUIRED)
step("running the consumer" ${consumer})
if(NOT step_output MATCHES "consumer ok")
  message(FATAL_ERROR "the consumer did not report success:\n${step_output}")
endif()
