kelpha_sources(kelpha_core
    Module1.h Module1.cpp
    ListLine.h ListLine.cpp
    Folding.h Folding.cpp SearchedFields.h SearchBytes.h
)
