kelpha_sources(kelpha_core B.h)
