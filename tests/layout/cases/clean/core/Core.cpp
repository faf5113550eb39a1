#include "core/Core.h"

#include "Other.h"

// #include "win/Win.h" was here once.

#include "Core.moc"
