kelpha_sources(kelpha_gui
    ListWindow.h ListWindow.cpp
    Form5.h Form5.cpp
    Form2.h Form2.cpp
    SearchSetting.h SearchSetting.cpp
    Form3.h Form3.cpp
)
