kelpha_add_test(tst_fitwidth CORE tst_fitwidth.cpp)
kelpha_add_test(tst_listline CORE tst_listline.cpp)
# tst_folding also searches the generated 32,767-card file.
kelpha_add_test(tst_folding CORE SPLIT COST 4 tst_folding.cpp)
target_link_libraries(tst_folding PRIVATE kelpha_cardgen)
