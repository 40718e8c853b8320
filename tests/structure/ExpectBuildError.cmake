# Builds one target that must not build, and passes only when the build fails for the expected reason:
# its output holds EXPECTED. Another failure (a syntax error, a missing file of the probe itself) fails.
# Set by the caller: BUILD_DIR, TARGET, EXPECTED.
execute_process(COMMAND ${CMAKE_COMMAND} --build ${BUILD_DIR} --target ${TARGET}
                RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
if(result EQUAL 0)
  message(FATAL_ERROR "${TARGET} built, but it must not")
endif()
string(FIND "${output}" "${EXPECTED}" at)
if(at EQUAL -1)
  message(FATAL_ERROR "${TARGET} failed to build, but not because of \"${EXPECTED}\":\n${output}")
endif()
message(STATUS "${TARGET} failed to build as expected: ${EXPECTED}")
