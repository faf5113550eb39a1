kelpha_add_test(tst_cp932    CORE tst_cp932.cpp)
kelpha_add_test(tst_horserec CORE tst_horserec.cpp)
kelpha_add_test(tst_disk     CORE tst_disk.cpp)
kelpha_add_test(tst_datafile CORE tst_datafile.cpp)
kelpha_add_test(tst_datasort CORE SPLIT COST 4 tst_datasort.cpp SortFixtures.h)
kelpha_add_test(tst_backups  CORE tst_backups.cpp SortFixtures.h)
kelpha_add_test(tst_settings CORE tst_settings.cpp)
# The golden files of tests/data through the reader, the exports and the sort.
kelpha_add_test(tst_golden   CORE tst_golden.cpp)

# The crash tests run the sort in a child process that they stop on purpose.
add_executable(sort_child ${CMAKE_CURRENT_LIST_DIR}/sort_child.cpp)
set_target_properties(sort_child PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/tests)
target_compile_options(sort_child PRIVATE -Wall -Wextra)
target_link_libraries(sort_child PRIVATE kelpha_core kelpha_testcommon)
target_precompile_headers(sort_child REUSE_FROM kelpha_testcommon)
kelpha_add_test(tst_sortcrash CORE SPLIT_ROWS COST 3 tst_sortcrash.cpp SortFixtures.h)
target_compile_definitions(tst_sortcrash PRIVATE KELPHA_SORT_CHILD="$<TARGET_FILE:sort_child>")
add_dependencies(tst_sortcrash sort_child)
# The power-cut model of the crash-state test (tests/gui/tst_crashstates).
kelpha_add_test(tst_crashmodel CORE tst_crashmodel.cpp)
kelpha_add_test(tst_datafolder CORE tst_datafolder.cpp)
kelpha_add_test(tst_singleinstance CORE tst_singleinstance.cpp)
kelpha_add_test(tst_workerpool CORE tst_workerpool.cpp)
