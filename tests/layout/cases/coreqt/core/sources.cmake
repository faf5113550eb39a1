kelpha_sources(kelpha_core Core.h Core.cpp)
