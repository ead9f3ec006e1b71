# cmake -DEMULATOR=wine -DTEST=path/to/tst_x.exe -DLOG=path/to/tst_x.txt [-DARGS=...] -P run_qtest.cmake
# Runs a Qt Test program built for Windows and prints its log. Qt Test on Windows writes its
# results to the debugger's output rather than to a pipe, so they go to a file and from there to
# the test's output; the status is the program's.
execute_process(COMMAND ${EMULATOR} "${TEST}" -o "${LOG},txt" ${ARGS} RESULT_VARIABLE status)
if(EXISTS "${LOG}")
  file(READ "${LOG}" log)
  message("${log}")
endif()
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${TEST}: status ${status}")
endif()
