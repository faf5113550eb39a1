kelpha_add_test(tst_fitwidth CORE tst_fitwidth.cpp)
kelpha_add_test(tst_listline CORE tst_listline.cpp)
kelpha_add_test(tst_folding CORE tst_folding.cpp)
