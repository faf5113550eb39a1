# Tests of src/export.
kelpha_add_test(tst_kftxt  CORE tst_kftxt.cpp)
kelpha_add_test(tst_kflist CORE tst_kflist.cpp)
kelpha_add_test(tst_cardcsv       CORE tst_cardcsv.cpp CardCsvFixtures.h)
kelpha_add_test(tst_cardcsvimport CORE tst_cardcsvimport.cpp CardCsvFixtures.h)
