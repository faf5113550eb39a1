kelpha_sources(kelpha_core
    Cp932.h Cp932.cpp
    HorseRec.h HorseRec.cpp
    Result.h
    Disk.h Disk.cpp DiskTexts.h DiskPosix.cpp DiskWindows.cpp SystemErrorText.cpp
    WorkerPool.h WorkerPool.cpp
    Paths.h Paths.cpp
    DataFile.h DataFile.cpp SharedWalk.h WriteJournal.h WriteJournal.cpp
    Session.h Session.cpp
    DataSort.h DataSort.cpp
    DataFolder.h DataFolder.cpp
    SingleInstance.h SingleInstance.cpp
    Suggestions.h Suggestions.cpp
    Settings.h Settings.cpp
    Backups.h Backups.cpp
)
