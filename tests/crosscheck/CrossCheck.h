#pragma once

// The byte check between platforms: the same generated KF.DAT put through
// the program's own whole-file operations on Linux and on Windows must give
// the same bytes in every file. scripts/windows runs kelpha_crosscheck of
// each build on an empty folder of its own and compares the two folders;
// tst_crosscheck checks that what one run leaves is what it should be.

#include <QDate>
#include <QString>
#include <QStringList>

// The day every date written is stamped with, whatever the clock says.
inline const QDate CrossCheckDay(2024, 5, 17);
inline constexpr char16_t CrossCheckDayText[] = u"2024/05/17";
inline constexpr int CrossCheckCards = 32767;
inline constexpr quint32 CrossCheckSeed = 20240517u;

// The files a run leaves, relative to its folder.
namespace CrossCheckFiles {
inline constexpr char16_t Generated[] = u"generated.DAT"; // the cards as generated
inline constexpr char16_t Sorted[] = u"sorted.DAT";       // KF.DAT right after the sort
inline constexpr char16_t CsvCp932[] = u"KF全カード-cp932.csv";
inline constexpr char16_t ImportUtf8[] = u"import-utf8/KF.DAT";
inline constexpr char16_t ImportCp932[] = u"import-cp932/KF.DAT";
} // namespace CrossCheckFiles

// What a run did: the record numbers and counts a check needs, or why it
// stopped.
struct CrossCheckRun
{
    QString error; // the step that failed and the program's reason
    bool ok() const { return error.isEmpty(); }
    const QString &errorString() const { return error; }

    int kfListed = 0;  // lines of the KF list
    int csvCards = 0;  // rows of each card CSV after its header
    int sorted = 0;    // cards after the sort
    int edited = 0;    // the record the edited card was saved to
    int added = 0;     // the record the new card was saved to
    int imported = 0;  // cards each import appended
    QStringList files; // every file written, relative to the folder, in order
};

// In `dir` (created when missing; it must be empty, so that nothing left
// from an earlier run is compared): generates KF.DAT (CrossCheckCards cards,
// CrossCheckSeed, with odd cards) and keeps a copy as generated.DAT; from it
// writes KF.TXT, the KF list's two files and the card CSV in UTF-8
// (KF全カード.csv) and in code page 932; imports each CSV into a copy of the
// generated file cut short to leave room for the CSV's cards, in a folder of
// its own, so that each import fills its KF.DAT to the last record; sorts
// KF.DAT and keeps a copy as sorted.DAT; then saves an edited card (the
// first whose name is not stored again as it stands, shown and saved as the
// main window does) and a new card. Every date is CrossCheckDay.
CrossCheckRun runCrossCheck(const QString &dir);
