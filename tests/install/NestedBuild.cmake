# cmake -DSOURCE_DIR=... -DBUILD_DIR=... -DGENERATOR=... -DCXX_COMPILER=... -DCONFIG=... -DSANITIZE=...
#       -DGUI=... -DPLOTS=... -DCLI=... -DMAN=... -DPYTHON=... -DJOBS=... -P NestedBuild.cmake
# Configures and builds the project once more in BUILD_DIR with BUILD_SHARED_LIBS=ON (no tests, no
# benchmarks), so that the install checks also see the shared libraries. BUILD_DIR is kept between
# runs: a second run rebuilds only what changed.
cmake_minimum_required(VERSION 3.25)
foreach(var SOURCE_DIR BUILD_DIR GENERATOR CXX_COMPILER JOBS)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "NestedBuild.cmake needs -D${var}=...")
  endif()
endforeach()
include(${CMAKE_CURRENT_LIST_DIR}/Step.cmake)
step("configuring the shared build" ${CMAKE_COMMAND} -S ${SOURCE_DIR} -B ${BUILD_DIR} -G ${GENERATOR}
     -DCMAKE_CXX_COMPILER=${CXX_COMPILER}
     -DCMAKE_BUILD_TYPE=${CONFIG}
     -DBUILD_SHARED_LIBS=ON
     -DZEMBROL_BUILD_TESTS=OFF
     -DZEMBROL_BUILD_BENCH=OFF
     -DZEMBROL_BUILD_FUZZ=OFF
     -DZEMBROL_BUILD_GUI=${GUI}
     -DZEMBROL_BUILD_PLOTS=${PLOTS}
     -DZEMBROL_BUILD_CLI=${CLI}
     -DZEMBROL_BUILD_MAN=${MAN}
     -DZEMBROL_BUILD_PYTHON=${PYTHON}
     -DZEMBROL_SANITIZE=${SANITIZE})
set(config_args "")
if(CONFIG)
  set(config_args --config ${CONFIG})
endif()
step("building the shared build" ${CMAKE_COMMAND} --build ${BUILD_DIR} --parallel ${JOBS} ${config_args})
