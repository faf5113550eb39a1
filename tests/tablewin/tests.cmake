# The group figures are checked on a generated file.
kelpha_add_test(tst_cardtable CORE tst_cardtable.cpp)
target_link_libraries(tst_cardtable PRIVATE kelpha_cardgen)
