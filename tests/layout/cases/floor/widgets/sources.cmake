kelpha_sources(kelpha_gui Floor.h Floor.cpp)
