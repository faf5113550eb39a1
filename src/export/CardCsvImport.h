#pragma once

#include "records/Disk.h"
#include "records/HorseRec.h"
#include "records/Result.h"

#include <QByteArrayView>
#include <QList>
#include <QString>
#include <QStringList>

#include <array>
#include <vector>

class DataFile;
struct Session;

// Cards from a spreadsheet CSV: a header row whose names are those of the
// export (CardCsv.h), in any order, then one row per card. Rows are stored
// by the card's own rule (cut to the field's width, "?" for a character
// code page 932 cannot hold) in one of two ways:
//   - appended: each row with a name becomes a new card after the last one,
//     a field without a column left blank;
//   - updating the cards the file was exported from: a row whose 番号 and
//     照合 name a card that is still, byte for byte, the card exported
//     replaces the fields whose cells were changed (and the modification
//     date); a row whose card changed or moved since is a conflict and left
//     out; a row with no number, or whose card is gone, is appended. Cards
//     are never deleted.
// Columns of other names are ignored.

// Larger files are refused before they are read: the export of a full data
// file in UTF-8 takes well under this.
inline constexpr qint64 CardCsvMaxBytes = qint64(64) * 1024 * 1024;

// A row with values that will not be stored as they stand.
struct CardCsvRow
{
    int line = 0;        // the line of the file the row begins on, from 1
    QString name;        // its horse name as the file gives it
    QList<Field> fields; // in record order
};

// Where a row with a name came from, for an update: the record number and
// the check value the export wrote beside it.
struct CardCsvOrigin
{
    int number = 0; // 1 to DataFile::MaxRecords; 0 when the cell is empty or no number
    QString check;  // as written, without spaces; empty when there is none
};

// What reading a file gave: every row with a name as a new card, and what
// the user should know before they are stored.
struct CardCsvImport
{
    bool utf8 = true;                          // else code page 932
    bool numbered = false;                     // the file has the export's 番号 column
    std::array<bool, Fields.size()> columns{}; // the fields the file has a column for
    std::vector<HorseRec> cards;               // each row with a name, as a new card
    QList<int> cardLines;                      // the line each card's row begins on
    std::vector<CardCsvOrigin> origins;        // each card's number and check
    QList<CardCsvRow> cut;                     // values longer than their field
    QList<CardCsvRow> unmappable;              // values with characters stored as "?"
    QList<int> blankRows;                      // rows skipped for a blank name
    QStringList unknownColumns;                // header names that name no field
};

// Reads the CSV in `bytes`. A UTF-8 byte-order mark, or bytes that are
// valid UTF-8, mean UTF-8; anything else is code page 932. Line breaks
// inside a value (LF as spreadsheets save them, or CR LF) are stored as
// CR LF, as the main window stores them, and the apostrophe the export put
// before a formula-like value is taken off. A registration date that is
// empty gets `today`, as does every modification date. Bad input (an
// unclosed quote, a row with more or fewer values than the header, bytes
// that are not text, a workbook, UTF-16, a header without the name column)
// gives an errorString that names the line and says what to do.
ResultOf<CardCsvImport> parseCardCsv(QByteArrayView bytes, const QString &today);

// The same for the file `path`, read through `disk`; a file over
// CardCsvMaxBytes is refused before it is read.
ResultOf<CardCsvImport> readCardCsv(Disk &disk, const QString &path, const QString &today);

// A row an update leaves out: the card at its number is no longer the card
// exported.
struct CardCsvConflict
{
    enum class Why {
        Changed, // the card there is not the card exported: edited, or another card
        Moved,   // the card exported is at another number now (movedTo)
        Twice,   // a row before it updates the same card
        NoCheck, // the row has no check value to tell which card it was
    };
    int line = 0;
    int number = 0;
    QString name; // the row's horse name
    Why why = Why::Changed;
    int movedTo = 0;
};

// What an import will write, worked out before anything is: the cards it
// replaces, those it adds, and what it leaves alone.
struct CardCsvPlan
{
    bool update = false; // else every row is appended
    int recCount = 0;    // the cards in the data file the plan was made on

    struct Change
    {
        int number = 0;
        HorseRec card; // as it will be stored
        QString check; // of the card it replaces, which must still be there
    };
    std::vector<Change> updates; // in the order of their rows
    int unchanged = 0;           // rows whose card is exported and unchanged
    std::vector<HorseRec> appends;
    QList<CardCsvConflict> conflicts;
    QList<CardCsvRow> cut;        // of the values that will be stored
    QList<CardCsvRow> unmappable; // likewise

    bool writesNothing() const { return updates.empty() && appends.empty(); }
    // cardLimitError for the cards appended.
    QString limitError() const;
};

// Every row of `csv` appended after the `recCount` cards there are.
CardCsvPlan appendPlan(const CardCsvImport &csv, int recCount);

// The update of the cards of the open `file` (every record it holds now is
// read) that `csv` came from; `today` is the modification date of a card
// that changes. A cell counts as changed when it differs from what the
// export writes for the card as it is now, line breaks of any kind being
// alike; unchanged fields, and those without a column, keep their bytes
// as they are. Fails when the file cannot be read.
ResultOf<CardCsvPlan> updatePlan(const CardCsvImport &csv, DataFile &file, const QString &today);

// What is said before anything is written: how many cards are replaced,
// left as they are, added and where, which rows conflict, and every loss.
QString cardCsvSummary(const CardCsvImport &csv, const CardCsvPlan &plan, const QString &shownPath);

// Why `adding` cards cannot be added to a file of `recCount` (they would
// pass DataFile::MaxRecords), or empty text when they fit.
QString cardLimitError(int recCount, qint64 adding);

// What the import wrote.
struct CardCsvWritten
{
    int updated = 0;
    int first = 0; // the first new card's record number, when cards were added
    int appended = 0;
};

// Writes `plan` to the open data file all at once: a copy of KF.DAT with the
// updates and the new cards is written beside it under a name of its own,
// flushed and checked, and renamed over KF.DAT in one step, so that at
// every moment KF.DAT is the file from before or the file after, whole. The
// new cards go after the last card the file holds now. Refused with nothing
// written when the file would pass DataFile::MaxRecords, or when a card to
// be replaced is no longer the card the plan was made on. On a failure the
// reason says whether KF.DAT is still the file from before; afterwards the
// data file is open again as far as it can be and RecCount is recounted.
ResultOf<CardCsvWritten> writeCardCsvPlan(Session &s, const CardCsvPlan &plan);
