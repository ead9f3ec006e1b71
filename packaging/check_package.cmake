# cmake -DBUILD_DIR=.. -DSTAGE_DIR=.. -P check_package.cmake
# Builds the .deb from the build folder's CPack configuration into STAGE_DIR and runs lintian on
# it: no error and no warning. Exits 77 (skipped) where lintian is not installed.
find_program(LINTIAN lintian)
if(NOT LINTIAN)
  message("lintian not found: the package was not checked")
  cmake_language(EXIT 77)
endif()
file(REMOVE_RECURSE "${STAGE_DIR}")
file(MAKE_DIRECTORY "${STAGE_DIR}")
execute_process(COMMAND cpack -G DEB --config "${BUILD_DIR}/CPackConfig.cmake" -B "${STAGE_DIR}"
                RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE output)
file(GLOB debs "${STAGE_DIR}/*.deb")
if(NOT status EQUAL 0 OR NOT debs)
  message(FATAL_ERROR "cpack failed (${status}):\n${output}")
endif()
execute_process(COMMAND ${LINTIAN} --fail-on error,warning --tag-display-limit 0 ${debs}
                RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE output)
message("${output}")
file(REMOVE_RECURSE "${STAGE_DIR}")
if(NOT status EQUAL 0)
  message(FATAL_ERROR "lintian found errors or warnings in ${debs}")
endif()
