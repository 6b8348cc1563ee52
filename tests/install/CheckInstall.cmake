# cmake -DCHECK=pkg_config|gxx|ctypes|components -DBUILD_DIR=... -DWORK_DIR=... [options] -P CheckInstall.cmake
# Installs the built tree BUILD_DIR into a scratch prefix under WORK_DIR (emptied first, left behind
# for inspection) and uses it the way a user without CMake does:
#   pkg_config  builds consumer/main.cpp with the flags of `pkg-config --cflags --libs zembrol`, runs it;
#   gxx         builds the README's example with the README's own g++ line, runs it;
#   ctypes      moves the prefix elsewhere, opens lib/libZembrol.so from Python with ctypes and runs the
#               installed programs, with no LD_LIBRARY_PATH: what they need they find beside them;
#   components  installs the runtime and development components apart and checks what each holds.
# Options: -DCONFIG=... -DCXX_COMPILER=... -DCXX_FLAGS=... (the consumer's flags, e.g. sanitizers)
#          -DSHARED=ON|OFF (the tree was built with BUILD_SHARED_LIBS) -DLIBDIR=lib
#          -DCLI=ON|OFF (it has the command line) -DGUI=ON|OFF (it has the designer)
#          -DREADME=... -DREADME_EXAMPLE=... -DCONSUMER_SOURCE=... -DPYTHON=... -DVERSION=...
cmake_minimum_required(VERSION 3.25)
foreach(var CHECK BUILD_DIR WORK_DIR LIBDIR)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "CheckInstall.cmake needs -D${var}=...")
  endif()
endforeach()
set(prefix ${WORK_DIR}/prefix)
file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR})
# Whatever the environment says, the prefix alone must do.
unset(ENV{LD_LIBRARY_PATH})
unset(ENV{PKG_CONFIG_PATH})
separate_arguments(cxx_flags UNIX_COMMAND "${CXX_FLAGS}")

function(step what)
  execute_process(COMMAND ${ARGN} WORKING_DIRECTORY ${WORK_DIR}
                  RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE errors)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${what} failed (${status}):\n${output}${errors}")
  endif()
  set(step_output "${output}" PARENT_SCOPE)
endfunction()

function(expect_output what pattern)
  if(NOT step_output MATCHES "${pattern}")
    message(FATAL_ERROR "${what} printed\n${step_output}\nwhich does not match ${pattern}")
  endif()
endfunction()

function(install_into dir)
  set(args "")
  if(CONFIG)
    list(APPEND args --config ${CONFIG})
  endif()
  step("cmake --install ${ARGN}" ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${dir} ${args} ${ARGN})
endfunction()

# A program built against a shared-library prefix outside the loader's path needs it in its RUNPATH.
set(run_path "")
if(SHARED)
  set(run_path "-Wl,-rpath,${prefix}/${LIBDIR}")
endif()

if(CHECK STREQUAL "pkg_config")
  install_into(${prefix})
  set(ENV{PKG_CONFIG_PATH} ${prefix}/${LIBDIR}/pkgconfig)
  step("pkg-config --modversion" pkg-config --modversion zembrol)
  expect_output("pkg-config --modversion zembrol" "^${VERSION}\n$")
  step("pkg-config --cflags --libs" pkg-config --cflags --libs zembrol)
  string(STRIP "${step_output}" flags)
  separate_arguments(flags UNIX_COMMAND "${flags}")
  step("building the consumer with pkg-config's flags"
       ${CXX_COMPILER} -std=c++20 ${cxx_flags} ${CONSUMER_SOURCE} -o consumer ${flags} ${run_path})
  step("running the consumer" ${WORK_DIR}/consumer)
  expect_output("the consumer" "consumer ok")

elseif(CHECK STREQUAL "gxx")
  install_into(${prefix})
  # The README names the program example.cpp and shows one g++ line, run here as written with
  # PREFIX set (and the compiler and flags of this build in place of the plain g++).
  file(STRINGS ${README} lines REGEX "^    g\\+\\+ ")
  list(LENGTH lines count)
  if(NOT count EQUAL 1)
    message(FATAL_ERROR "README.md: expected one indented line starting with g++, found ${count}")
  endif()
  string(REGEX REPLACE "^    g\\+\\+ " "" line "${lines}")
  configure_file(${README_EXAMPLE} ${WORK_DIR}/example.cpp COPYONLY)
  set(ENV{PREFIX} ${prefix})
  step("the README's g++ line (${line})"
       sh -c "\"$0\" ${CXX_FLAGS} ${line} ${run_path}" ${CXX_COMPILER})
  step("running the README's example" ${WORK_DIR}/example)
  expect_output("the README's example" "strongest period 51\\.2 samples\nvalue [0-9.]+, slope 0\\.5")

elseif(CHECK STREQUAL "ctypes")
  install_into(${WORK_DIR}/installed)
  # Moved after installing: only paths relative to the files themselves can still work.
  file(RENAME ${WORK_DIR}/installed ${prefix})
  if(CXX_FLAGS MATCHES "sanitize=address")
    # An instrumented library loads into an uninstrumented interpreter only after the runtime.
    execute_process(COMMAND ${CXX_COMPILER} -print-file-name=libasan.so OUTPUT_VARIABLE asan
                    OUTPUT_STRIP_TRAILING_WHITESPACE)
    set(ENV{LD_PRELOAD} ${asan})
    set(ENV{ASAN_OPTIONS} detect_leaks=0)
  endif()
  set(script [=[
import ctypes, sys
class Package(ctypes.Structure):
    _fields_ = [("layoutVersion", ctypes.c_uint32), ("name", ctypes.c_char_p)]
package = ctypes.CDLL(sys.argv[1])
package.ZembrolPackageInfo.restype = ctypes.POINTER(Package)
print("package", package.ZembrolPackageInfo().contents.name.decode())
]=])
  step("opening libZembrol.so with ctypes" ${PYTHON} -c "${script}" ${prefix}/${LIBDIR}/libZembrol.so)
  expect_output("the ctypes load" "^package Zembrol\n$")
  unset(ENV{LD_PRELOAD})
  if(CLI)
    step("the installed zembrol" ${prefix}/bin/zembrol --version)
    expect_output("zembrol --version" "^zembrol ${VERSION}\n$")
    step("the installed zembrol" sh -c "printf '1\\n3\\n2\\n' | \"$0\" kalman --order 1" ${prefix}/bin/zembrol)
    expect_output("zembrol kalman" "\n2,2,-1,1,-1\n$")
  endif()
  if(GUI)
    # Finds the package in the moved prefix's libdir, and the package its libraries beside it.
    step("the installed zembrol-designer" ${prefix}/bin/zembrol-designer --list-palette)
    expect_output("zembrol-designer --list-palette" "Zembrol\tTKalmanFiltering\nZembrol\tTLowPassFilter\n")
  endif()

elseif(CHECK STREQUAL "components")
  install_into(${WORK_DIR}/runtime --component runtime)
  install_into(${WORK_DIR}/development --component development)
  set(runtime ${LIBDIR}/libZembrol.so ${LIBDIR}/libvcl40.so.1
      share/doc/zembrol/README.md share/doc/zembrol/docs/cli.md share/doc/zembrol/docs/images/demo-lowpass.png
      share/zembrol/help)
  if(CLI)
    list(APPEND runtime bin/zembrol share/man/man1/zembrol.1)
  endif()
  set(development include/zembrol/spectral/DvLowPassFilter.hpp include/zembrol/platform/Component.hpp
      ${LIBDIR}/cmake/Zembrol/ZembrolConfig.cmake ${LIBDIR}/pkgconfig/zembrol.pc ${LIBDIR}/libvcl40.so)
  if(GUI)
    list(APPEND runtime bin/zembrol-designer share/man/man1/zembrol-designer.1)
  endif()
  foreach(library platform spectral kalman)
    if(SHARED)
      list(APPEND runtime ${LIBDIR}/libzembrol_${library}.so.1)
      list(APPEND development ${LIBDIR}/libzembrol_${library}.so)
    else()
      list(APPEND development ${LIBDIR}/libzembrol_${library}.a)
    endif()
  endforeach()
  foreach(component runtime development)
    set(other development)
    if(component STREQUAL "development")
      set(other runtime)
    endif()
    foreach(path IN LISTS ${component})
      # A link-time name is a link into the other component: present, though it leads nowhere here.
      if(NOT EXISTS ${WORK_DIR}/${component}/${path} AND NOT IS_SYMLINK ${WORK_DIR}/${component}/${path})
        message(FATAL_ERROR "the ${component} component lacks ${path}")
      endif()
      if(EXISTS ${WORK_DIR}/${other}/${path} OR IS_SYMLINK ${WORK_DIR}/${other}/${path})
        message(FATAL_ERROR "the ${other} component holds ${path}, which belongs to ${component}")
      endif()
    endforeach()
  endforeach()
  file(GLOB_RECURSE stray LIST_DIRECTORIES false RELATIVE ${WORK_DIR}/runtime
       ${WORK_DIR}/runtime/include/* ${WORK_DIR}/runtime/*.a ${WORK_DIR}/runtime/*.pc ${WORK_DIR}/runtime/*.cmake)
  if(stray)
    message(FATAL_ERROR "the runtime component holds development files: ${stray}")
  endif()
  # Only the user's pages: the notes for developers and the benchmark results stay in the tree.
  foreach(path share/doc/zembrol/docs/dev share/doc/zembrol/bench)
    if(EXISTS ${WORK_DIR}/runtime/${path})
      message(FATAL_ERROR "the runtime component holds ${path}, which is not for users")
    endif()
  endforeach()
  # The runtime component alone runs.
  if(CLI)
    step("the runtime component's zembrol" ${WORK_DIR}/runtime/bin/zembrol --version)
  endif()

else()
  message(FATAL_ERROR "CheckInstall.cmake: unknown CHECK ${CHECK}")
endif()
message(STATUS "${CHECK}: ok")
