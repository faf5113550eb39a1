kelpha_sources(kelpha_core A.h)
