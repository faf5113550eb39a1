# Tests of src/auxiliary.
kelpha_add_test(tst_readmetext CORE tst_readmetext.cpp)
kelpha_add_test(tst_username   CORE tst_username.cpp)
kelpha_add_test(tst_distfiles  CORE tst_distfiles.cpp)
target_compile_definitions(tst_distfiles PRIVATE KELPHA_DIST_DIR="${PROJECT_SOURCE_DIR}/dist")
