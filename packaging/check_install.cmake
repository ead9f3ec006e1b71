# cmake -DBUILD_DIR=.. -DSTAGE_DIR=.. -DAPP_ID=.. -DBINDIR=.. -DDATADIR=.. -P check_install.cmake
# Installs with prefix /usr below STAGE_DIR (as DESTDIR) and checks the program, the desktop entry
# and the icon are there, and that the desktop entry validates where the validator is installed.
file(REMOVE_RECURSE "${STAGE_DIR}")
execute_process(COMMAND ${CMAKE_COMMAND} -E env "DESTDIR=${STAGE_DIR}"
                        ${CMAKE_COMMAND} --install "${BUILD_DIR}" --prefix /usr
                RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE output)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "cmake --install failed (${status}):\n${output}")
endif()

set(root "${STAGE_DIR}/usr")
set(desktop "${root}/${DATADIR}/applications/${APP_ID}.desktop")
foreach(path "${root}/${BINDIR}/viv71" "${desktop}"
             "${root}/${DATADIR}/icons/hicolor/scalable/apps/${APP_ID}.svg"
             "${root}/${DATADIR}/bash-completion/completions/viv71")
  if(NOT EXISTS "${path}")
    message(FATAL_ERROR "not installed: ${path}\n${output}")
  endif()
endforeach()
execute_process(COMMAND test -x "${root}/${BINDIR}/viv71" RESULT_VARIABLE notExecutable)
if(notExecutable)
  message(FATAL_ERROR "not executable: ${root}/${BINDIR}/viv71")
endif()
# The menu starts the installed program and shows the installed icon.
file(STRINGS "${desktop}" launch REGEX "^(Exec|Icon)=")
if(NOT launch STREQUAL "Exec=viv71;Icon=${APP_ID}")
  message(FATAL_ERROR "${desktop} starts or shows something else: ${launch}")
endif()

find_program(VALIDATE desktop-file-validate)
if(VALIDATE)
  execute_process(COMMAND ${VALIDATE} "${desktop}" RESULT_VARIABLE status OUTPUT_VARIABLE output
                  ERROR_VARIABLE output)
  # The validator exits 0 on warnings too; hints (suggestions) are fine.
  if(NOT status EQUAL 0 OR output MATCHES "(error|warning): ")
    message(FATAL_ERROR "desktop-file-validate ${desktop}:\n${output}")
  endif()
else()
  message(STATUS "desktop-file-validate not found; the desktop entry was not validated")
endif()
file(REMOVE_RECURSE "${STAGE_DIR}")
