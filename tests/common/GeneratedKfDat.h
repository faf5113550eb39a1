#pragma once

#include <QByteArray>
#include <QString>

// A generated KF.DAT that looks like a real collection: katakana, ASCII and
// half-width katakana names, runs of equal names, some blank (deleted)
// cards, the suggestion lists' values, about one card in seven registered
// for KF, in no particular order. The same seed gives the same bytes, on
// every platform (QRandomGenerator's engine and bounded() are fixed).
//
// The benchmark times the collection as it is. The byte check between
// platforms also wants the cards older files hold: WithOddCards adds, to
// about one card in twelve, bytes that decoding and storing again would
// change or that a CSV must quote (NEC and IBM extension codes, the single
// bytes 0x80, 0xA0, 0xFD-0xFF, an unassigned pair, a field ending in a lone
// lead byte, a zero byte inside a field, CR LF, commas and quotes), blank
// names of spaces then zeros, names of one full-width space, never-written
// all-zero records and the KF mark where the list finds it though the mark
// field does not hold it.
// These are drawn from a generator of their own, so the collection's cards
// come out the same bytes either way but for the cards changed.
enum class CardMix { Collection, WithOddCards };

// The bytes of `cards` records.
QByteArray generatedKfDat(int cards, quint32 seed, CardMix mix = CardMix::Collection);

// Writes them to `path`; false when the file cannot be written.
bool generateKfDat(const QString &path, int cards, quint32 seed, CardMix mix = CardMix::Collection);
