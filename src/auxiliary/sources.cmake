kelpha_sources(kelpha_core
    ReadmeText.h ReadmeText.cpp
    UserName.h UserName.cpp
)
kelpha_sources(kelpha_gui
    Form7.h Form7.cpp
    frmVer.h frmVer.cpp
    HelpPage.h HelpPage.cpp
    EditKeys.h EditKeys.cpp
)
# GetUserNameA, for the login name in the about box.
if(WIN32)
    target_link_libraries(kelpha_core PUBLIC advapi32)
endif()
