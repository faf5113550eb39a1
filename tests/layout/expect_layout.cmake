# Runs check_layout.cmake on one small tree of tests/layout/cases and checks
# its verdict: cmake -P expect_layout.cmake with
#   -DCASE_DIR=<tree>  -DQT_GUI_HEADERS=<dir>|<dir>
#   -DEXPECT=<regular expression>  the problem the check must report, or
#   -DEXPECT_PASS=ON               for a tree the check must accept.
cmake_minimum_required(VERSION 3.16)

execute_process(
    COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${CASE_DIR} -DFLOOR=widgets
            "-DQT_GUI_HEADERS=${QT_GUI_HEADERS}" -P ${CMAKE_CURRENT_LIST_DIR}/check_layout.cmake
    RESULT_VARIABLE result
    OUTPUT_VARIABLE output
    ERROR_VARIABLE output)

if(EXPECT_PASS)
    if(NOT result EQUAL 0)
        message(FATAL_ERROR "The check refused a sound tree (${CASE_DIR}):\n${output}")
    endif()
    return()
endif()
if(result EQUAL 0)
    message(FATAL_ERROR "The check passed a tree it must refuse (${CASE_DIR}):\n${output}")
endif()
if(NOT output MATCHES "${EXPECT}")
    message(FATAL_ERROR "The check refused ${CASE_DIR}, but did not say\n  ${EXPECT}\nIt said:\n${output}")
endif()
