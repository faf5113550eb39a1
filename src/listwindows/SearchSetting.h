#pragma once

#include <QString>

// Whether the search window's tolerant search (width, kana and case folded)
// is on. It is kept in kelpha.ini in the data folder, under
// "search/tolerant"; a missing, damaged or unreadable file reads as off, the
// designed exact search, and a file that cannot be written keeps nothing
// and says nothing. `dataDir` ends with a separator.
bool readTolerantSearch(const QString &dataDir);
void writeTolerantSearch(const QString &dataDir, bool on);
