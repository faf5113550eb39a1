# Twips.h is arithmetic on QtCore types alone, header-only.
kelpha_sources(kelpha_core
    Twips.h
)
kelpha_sources(kelpha_gui
    AppSetup.h AppSetup.cpp
    ExportRun.h ExportRun.cpp
    Modeless.h Modeless.cpp
    PictureDrawing.h PictureDrawing.cpp
    Pictures.h Pictures.cpp
    Place.h Place.cpp
    Prompter.h Prompter.cpp
    WaitCursor.h
)
