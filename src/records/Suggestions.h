#pragma once

#include <QStringList>

// The suggestion lists of the main window's combo boxes, in the order the
// drop-downs show them (they are never sorted). Every entry fits the field
// its box feeds, in code-page-932 bytes.
namespace Suggestions {

const QStringList &sexAge();     // Combo1: 牡/牝/騙 by age ４ to ９
const QStringList &runStyle();   // Combo2
const QStringList &jockeys();    // Combo3: at most 8 bytes each
const QStringList &platform();   // Combo4
const QStringList &admitAge();   // Combo5
const QStringList &admitMonth(); // Combo8
const QStringList &admitWeek();  // Combo9
const QStringList &equipment();  // Combo10
const QStringList &sires();      // Combo6 and Combo7: 200 in katakana, then 40 in Latin letters

} // namespace Suggestions
