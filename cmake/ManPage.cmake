# cmake -DHELP2MAN=... -DPROGRAM_DIR=... -DPROGRAM=... -DNAME=... -DOUTPUT=... -P ManPage.cmake
# Writes the manual page of PROGRAM (in PROGRAM_DIR) from its --help and --version with help2man. A
# program with subcommands gets a COMMANDS section with the --help of each, to any depth, so that the
# page documents every option the program takes.
foreach(var HELP2MAN PROGRAM_DIR PROGRAM NAME OUTPUT)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "ManPage.cmake needs -D${var}=...")
  endif()
endforeach()
# Run by its bare name, so that the usage lines read "zembrol ...", not the build tree's path.
set(ENV{PATH} "${PROGRAM_DIR}:$ENV{PATH}")
# An instrumented build's programs must not fail the page over a leak report at exit.
set(ENV{ASAN_OPTIONS} "detect_leaks=0")

function(help_of command out)
  execute_process(COMMAND ${command} --help RESULT_VARIABLE status OUTPUT_VARIABLE text ERROR_VARIABLE errors)
  if(NOT status EQUAL 0)
    string(REPLACE ";" " " shown "${command}")
    message(FATAL_ERROR "${shown} --help failed (${status}): ${errors}")
  endif()
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

# Appends to `roff` one subsection per subcommand listed under "Subcommands:" in `help`.
function(add_subcommands command help)
  string(REGEX MATCH "\nSubcommands:\n(  [^\n]*\n)+" block "${help}")
  string(REGEX MATCHALL "\n  [a-z][a-z0-9-]*" names "${block}")
  foreach(name IN LISTS names)
    string(STRIP "${name}" name)
    set(sub ${command} ${name})
    help_of("${sub}" text)
    # Verbatim text in roff: backslashes doubled as \e, a leading dot or quote defused.
    string(REPLACE "\\" "\\e" body "${text}")
    string(REGEX REPLACE "(^|\n)([.'])" "\\1\\\\&\\2" body "${body}")
    string(REPLACE ";" " " title "${sub}")
    string(APPEND roff ".SS \"${title}\"\n.nf\n${body}.fi\n")
    add_subcommands("${sub}" "${text}")
  endforeach()
  set(roff "${roff}" PARENT_SCOPE)
endfunction()

help_of(${PROGRAM} help)
set(roff "")
add_subcommands(${PROGRAM} "${help}")
set(args --no-info --no-discard-stderr "--name=${NAME}" "--output=${OUTPUT}")
if(roff)
  set(include ${OUTPUT}.include)
  file(WRITE ${include} "[COMMANDS]\n${roff}")
  list(APPEND args "--include=${include}")
endif()
execute_process(COMMAND ${HELP2MAN} ${args} ${PROGRAM} RESULT_VARIABLE status ERROR_VARIABLE errors)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "help2man ${PROGRAM} failed (${status}): ${errors}")
endif()
