kelpha_sources(kelpha_gui
    Form1.h Form1.cpp
    Form1Views.cpp
    Form1Records.cpp
    Form1Lists.cpp
    Form1Help.cpp
    Form1Csv.cpp
    Form1Safety.cpp
    Form1Table.cpp
    FieldFit.h FieldFit.cpp
    ImeOffLineEdit.h
    InputMode.h InputMode.cpp
)
if(WIN32)
    # The input-method modes are set through the IMM interface.
    target_link_libraries(kelpha_gui PRIVATE imm32)
endif()
