kelpha_sources(kelpha_core C.h)
