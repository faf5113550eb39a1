# Tests of src/export.
kelpha_add_test(tst_kftxt  CORE tst_kftxt.cpp)
kelpha_add_test(tst_kflist CORE tst_kflist.cpp)
kelpha_add_test(tst_cardcsv       CORE tst_cardcsv.cpp CardCsvFixtures.h)
kelpha_add_test(tst_cardcsvimport CORE tst_cardcsvimport.cpp CardCsvFixtures.h)
target_link_libraries(tst_cardcsvimport PRIVATE kelpha_cardgen)

# The steps of scripts/check-csv-roundtrip (export, import, compare around a
# spreadsheet); built with the tests, run only by that script.
add_executable(csv_roundtrip ${CMAKE_CURRENT_LIST_DIR}/csv_roundtrip.cpp)
set_target_properties(csv_roundtrip PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/tests)
target_compile_options(csv_roundtrip PRIVATE -Wall -Wextra)
target_link_libraries(csv_roundtrip PRIVATE kelpha_core kelpha_testcommon kelpha_cardgen)
target_precompile_headers(csv_roundtrip REUSE_FROM kelpha_testcommon)
