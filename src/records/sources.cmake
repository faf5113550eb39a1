kelpha_sources(kelpha_core
    Cp932.h Cp932.cpp
    HorseRec.h HorseRec.cpp
    Disk.h Disk.cpp
    DataFile.h DataFile.cpp
    Session.h Session.cpp
    DataSort.h DataSort.cpp
    RecordEdits.h RecordEdits.cpp
    Settings.h Settings.cpp
    Backups.h Backups.cpp
)
