kelpha_sources(kelpha_core Twips.h)
kelpha_sources(kelpha_gui Floor.h Floor.cpp)
