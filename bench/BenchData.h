#pragma once

#include <QString>

// Writes a KF.DAT of `cards` cards that looks like a real collection: katakana,
// ASCII and half-width katakana names, runs of equal names, some blank
// (deleted) cards, the suggestion lists' values, about one card in seven
// registered for KF, in no particular order. The same seed gives the same
// bytes.
bool generateKfDat(const QString &path, int cards, quint32 seed);
