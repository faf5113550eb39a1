# kelpha_sources(kelpha_gui Core.h) in a comment is not a list.
kelpha_sources(kelpha_core
    Core.h Core.cpp
    Other.h
)
