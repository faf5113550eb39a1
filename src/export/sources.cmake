kelpha_sources(kelpha_core
    ExportMessage.h ExportMessage.cpp
    KfTxt.h KfTxt.cpp
    KfList.h KfList.cpp
)
