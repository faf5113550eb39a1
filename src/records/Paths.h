#pragma once

#include <QString>

// `dir` with exactly one trailing '/' (the program folder at the root of a
// file system already ends in one).
QString withTrailingSeparator(const QString &dir);
