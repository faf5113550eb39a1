kelpha_sources(kelpha_gui
    frmBackup.h frmBackup.cpp
)
