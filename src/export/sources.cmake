kelpha_sources(kelpha_core
    Export.h Export.cpp
    KfTxt.h KfTxt.cpp
    KfList.h KfList.cpp
    CardCsv.h CardCsv.cpp
    CardCsvImport.h CardCsvImport.cpp
)
