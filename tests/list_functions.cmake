# Writes the CTest tests of one split test program: one test per test
# function, named <program>.<function>. Run after each link of the program.
#   cmake -DPROGRAM=path -DNAME=name [-DENVIRONMENT=VAR=value] [-DROWS=ON] [-DCOST=n]
#         [-DTIMEOUT=seconds] [-DEMULATOR=program|arg|...] -DOUTPUT=file -P list_functions.cmake
# EMULATOR (a cross build's, its items joined by "|") runs the program, both
# here and in the tests written.
string(REPLACE "|" ";" emulator "${EMULATOR}")
if(ENVIRONMENT)
    string(REGEX MATCH "^([^=]+)=(.*)$" _ "${ENVIRONMENT}")
    set(ENV{${CMAKE_MATCH_1}} "${CMAKE_MATCH_2}")
endif()
# A sanitizer build reports Qt's process-lifetime caches as leaks.
set(ENV{ASAN_OPTIONS} "detect_leaks=0")
execute_process(COMMAND ${emulator} ${PROGRAM} -functions
                OUTPUT_VARIABLE listed ERROR_VARIABLE errors RESULT_VARIABLE status)
string(REGEX MATCHALL "[A-Za-z_][A-Za-z0-9_]*\\(\\)" functions "${listed}")
if(NOT status EQUAL 0 OR NOT functions)
    message(FATAL_ERROR "${PROGRAM} -functions listed no test function (${status}):\n${errors}")
endif()
# With ROWS, a data-driven function is split further, one test per row
# (<program>.<function>:<row>), from the program's -datatags listing.
set(cases "")
foreach(function IN LISTS functions)
    string(REPLACE "()" "" function "${function}")
    list(APPEND cases "${function}")
endforeach()
if(ROWS)
    execute_process(COMMAND ${emulator} ${PROGRAM} -datatags
                    OUTPUT_VARIABLE listed ERROR_VARIABLE errors RESULT_VARIABLE status)
    if(NOT status EQUAL 0)
        message(FATAL_ERROR "${PROGRAM} -datatags failed (${status}):\n${errors}")
    endif()
    # Each line: the class, the function, then the row's tag if it has one.
    string(REPLACE "\n" ";" lines "${listed}")
    set(cases "")
    foreach(line IN LISTS lines)
        if(line MATCHES "^[^ ]+ ([A-Za-z_][A-Za-z0-9_]*)( (.+))?$")
            if(CMAKE_MATCH_3)
                list(APPEND cases "${CMAKE_MATCH_1}:${CMAKE_MATCH_3}")
            else()
                list(APPEND cases "${CMAKE_MATCH_1}")
            endif()
        endif()
    endforeach()
endif()
set(command "")
foreach(item IN LISTS emulator)
    string(APPEND command "[=[${item}]=] ")
endforeach()
string(APPEND command "\"${PROGRAM}\"")
set(tests "")
foreach(case IN LISTS cases)
    string(APPEND tests "add_test([=[${NAME}.${case}]=] ${command} [=[${case}]=])\n")
    if(COST)
        string(APPEND tests "set_tests_properties([=[${NAME}.${case}]=] PROPERTIES COST ${COST})\n")
    endif()
    if(TIMEOUT)
        string(APPEND tests "set_tests_properties([=[${NAME}.${case}]=] PROPERTIES TIMEOUT ${TIMEOUT})\n")
    endif()
    if(ENVIRONMENT)
        string(APPEND tests
               "set_tests_properties([=[${NAME}.${case}]=] PROPERTIES ENVIRONMENT \"${ENVIRONMENT}\")\n")
    endif()
endforeach()
file(WRITE "${OUTPUT}.new" "${tests}")
file(RENAME "${OUTPUT}.new" "${OUTPUT}")
