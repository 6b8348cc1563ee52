# `cmake --install BUILD --component python` into a scratch DESTDIR, then `import zembrol` from the
# file system's root with that site directory alone on the path.
file(REMOVE_RECURSE ${DEST})
set(ENV{DESTDIR} ${DEST})
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD_DIR} --component python
                RESULT_VARIABLE failed OUTPUT_QUIET)
if(failed)
  message(FATAL_ERROR "cmake --install --component python failed")
endif()
set(ENV{PYTHONPATH} ${DEST}${SITE})
execute_process(COMMAND ${PYTHON} -c "import zembrol; print(zembrol.__file__); print(zembrol.lowpass([1.0, 2.0, 4.0]).sample_count)"
                WORKING_DIRECTORY / RESULT_VARIABLE failed OUTPUT_VARIABLE out)
if(failed OR NOT out MATCHES "^${DEST}${SITE}/zembrol/__init__.py\n3\n$")
  message(FATAL_ERROR "the installed module did not import from ${DEST}${SITE}: ${out}")
endif()
