kelpha_sources(kelpha_core
    SingleInstance.h SingleInstance.cpp
    Suggestions.h Suggestions.cpp
    Twips.h
)
kelpha_sources(kelpha_gui
    AppSetup.h AppSetup.cpp
    Form1.h Form1.cpp
    Form1Views.cpp
    Form1Records.cpp
    Form1Lists.cpp
    Form1Help.cpp
    Form1Csv.cpp
    ImeOffLineEdit.h
    InputMode.h InputMode.cpp
    Pictures.h Pictures.cpp
    Prompter.h Prompter.cpp
)
if(WIN32)
    # The input-method modes are set through the IMM interface.
    target_link_libraries(kelpha_gui PRIVATE imm32)
endif()
