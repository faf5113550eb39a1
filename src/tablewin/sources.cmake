# The card table's model, order and groups need Qt Core only.
kelpha_sources(kelpha_core
    CardTable.h CardTable.cpp
)
kelpha_sources(kelpha_gui
    frmTable.h frmTable.cpp
    TablePrint.h TablePrint.cpp
)
