# cmake -DPROGRAM=path/to/viv71 -DVERSION=x.y [-DEMULATOR=wine] -P run_viv71_cli.cmake
# Runs the real program with options that end in the command-line parser and checks exit status
# and output. Every run that the parser might let through names a loopback device, so a parser
# fault can never reach the device's own address; the time-out ends a window that should not be.
function(run expectStatus expectOut expectErr)
  execute_process(COMMAND ${EMULATOR} "${PROGRAM}" ${ARGN} RESULT_VARIABLE status OUTPUT_VARIABLE out
                  ERROR_VARIABLE err TIMEOUT 20)
  set(what "viv71 ${ARGN}: status ${status}\nstdout: ${out}\nstderr: ${err}")
  if(NOT status STREQUAL expectStatus)
    message(FATAL_ERROR "expected status ${expectStatus}; ${what}")
  endif()
  if(NOT out MATCHES "${expectOut}" OR NOT err MATCHES "${expectErr}")
    message(FATAL_ERROR "unexpected output; ${what}")
  endif()
endfunction()

string(REPLACE "." "\\." version "${VERSION}")
run(0 "^Usage: viv71 \\[options\\]\n.*--device <HOST\\[:PORT\\]>.*--all-pages" "^$"
    --help --device 127.0.0.1:9)
run(0 "^viv71 ${version}\n$" "^$" --version --device 127.0.0.1:9)
run(2 "^$" "^viv71: [^\n]*bogus[^\n]*\\(see --help\\)\n$" --bogus --device 127.0.0.1:9)
run(2 "^$" "^viv71: [^\n]*127\\.0\\.0\\.1:0[^\n]*\\(see --help\\)\n$" --device 127.0.0.1:0)
