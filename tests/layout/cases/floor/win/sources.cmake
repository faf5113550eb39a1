kelpha_sources(kelpha_gui Win.h)
