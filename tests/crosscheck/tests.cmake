# The byte check between platforms: kelpha_crosscheck, which scripts/windows
# runs from the Linux and the Windows build on empty folders and compares,
# and the test of what one run leaves.
add_library(kelpha_crosscheck_run STATIC
    ${CMAKE_CURRENT_LIST_DIR}/CrossCheck.h ${CMAKE_CURRENT_LIST_DIR}/CrossCheck.cpp)
target_compile_options(kelpha_crosscheck_run PRIVATE -Wall -Wextra)
target_link_libraries(kelpha_crosscheck_run PUBLIC kelpha_core kelpha_cardgen)
target_include_directories(kelpha_crosscheck_run PUBLIC ${CMAKE_CURRENT_LIST_DIR})

add_executable(kelpha_crosscheck ${CMAKE_CURRENT_LIST_DIR}/crosscheck.cpp)
set_target_properties(kelpha_crosscheck PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/tests)
target_compile_options(kelpha_crosscheck PRIVATE -Wall -Wextra)
target_link_libraries(kelpha_crosscheck PRIVATE kelpha_crosscheck_run)

kelpha_add_test(tst_crosscheck CORE COST 3 tst_crosscheck.cpp)
target_link_libraries(tst_crosscheck PRIVATE kelpha_crosscheck_run)
