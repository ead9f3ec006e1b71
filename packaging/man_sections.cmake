# The man page's own sections for help2man: one subsection per command from the command's own
# --help (so the page cannot drift from the program), then EXIT STATUS, EXAMPLES and SEE ALSO.
# Usage: cmake -DPROGRAM=viv71 -DSTATIC=viv71.h2m -DOUTPUT=out.h2m -P man_sections.cmake
set(commands "info" "screenshot" "recordings" "copy" "flash" "slots read" "slots write"
             "slots clear")
set(text "[COMMANDS]\n")
foreach(command IN LISTS commands)
  separate_arguments(words UNIX_COMMAND "${command}")
  execute_process(COMMAND ${PROGRAM} ${words} --help OUTPUT_VARIABLE help RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${PROGRAM} ${command} --help ended with ${status}")
  endif()
  # Verbatim in roff: backslashes and minus signs escaped, no line taken for a request.
  string(REPLACE "\\" "\\e" help "${help}")
  string(REPLACE "-" "\\-" help "${help}")
  string(REGEX REPLACE "(^|\n)([.'])" "\\1\\\\&\\2" help "${help}")
  string(APPEND text ".SS ${command}\n.nf\n${help}.fi\n")
endforeach()
file(READ ${STATIC} fixed)
file(WRITE ${OUTPUT} "${text}\n${fixed}")
