# Builds one probe target and checks the outcome: EXPECT=pass must build; EXPECT=fail must not, and the
# compiler must say SAYS (the header it could not find or the layer rule's own #error), so that a typo
# or a broken build never passes for a kept layer.
execute_process(COMMAND ${CMAKE_COMMAND} --build ${BUILD_DIR} --target ${TARGET}
                RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
if(EXPECT STREQUAL "pass")
    if(NOT result EQUAL 0)
        message(FATAL_ERROR "${TARGET} should build and did not:\n${output}")
    endif()
    message(STATUS "${TARGET} builds, as it should")
    return()
endif()
if(result EQUAL 0)
    message(FATAL_ERROR "${TARGET} built, yet it reaches past the logic library:\n${output}")
endif()
string(FIND "${output}" "${SAYS}" at)
if(at LESS 0)
    message(FATAL_ERROR "${TARGET} failed, but not with \"${SAYS}\":\n${output}")
endif()
message(STATUS "${TARGET} does not build (\"${SAYS}\"), as it should")
