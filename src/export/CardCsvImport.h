#pragma once

#include "records/Disk.h"
#include "records/HorseRec.h"

#include <QByteArrayView>
#include <QList>
#include <QString>
#include <QStringList>

#include <vector>

struct Session;

// Cards from a spreadsheet CSV: a header row whose names are those of the
// export (CardCsv.h), in any order, then one row per card. Each row with a
// name becomes a new card, stored by the card's own rule (cut to the
// field's width, "?" for a character code page 932 cannot hold); the
// record-number column and columns of other names are ignored, and a field
// without a column is left blank.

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

// What reading a file gave: the cards to add and what the user should know
// before they are added, or why the file cannot be taken.
struct CardCsvImport
{
    QString error; // Japanese, naming the line; empty when the file was read
    bool ok() const { return error.isEmpty(); }
    const QString &errorString() const { return error; }

    bool utf8 = true; // else code page 932
    std::vector<HorseRec> cards;
    QList<int> cardLines;         // the line each card's row begins on
    QList<CardCsvRow> cut;        // values longer than their field
    QList<CardCsvRow> unmappable; // values with characters stored as "?"
    QList<int> blankRows;         // rows skipped for a blank name
    QStringList unknownColumns;   // header names that name no field

    // The question put before anything is written: how many cards, where
    // they go after the `recCount` already there, and every loss.
    QString summary(const QString &shownPath, int recCount) const;

    // cardLimitError for these cards.
    QString limitError(int recCount) const;
};

// Why `adding` cards cannot be added to a file of `recCount` (they would
// pass DataFile::MaxRecords), or empty text when they fit.
QString cardLimitError(int recCount, qint64 adding);

// Reads the CSV in `bytes`. A UTF-8 byte-order mark, or bytes that are
// valid UTF-8, mean UTF-8; anything else is code page 932. Line breaks
// inside a value (LF as spreadsheets save them, or CR LF) are stored as
// CR LF, as the main window stores them, and the apostrophe the export put
// before a formula-like value is taken off. A registration date that is
// empty gets `today`, as does every modification date. Bad input (an
// unclosed quote, a row with more values than the header, bytes that are
// not text, a header without the name column) gives no cards and an
// errorString that names the line.
CardCsvImport parseCardCsv(QByteArrayView bytes, const QString &today);

// The same for the file `path`, read through `disk`; a file over
// CardCsvMaxBytes is refused before it is read.
CardCsvImport readCardCsv(Disk &disk, const QString &path, const QString &today);

// What appending gave: the record numbers of the new cards, or why none
// were added.
struct CardAppend
{
    int first = 0; // the first new card's record number
    int count = 0;
    QString error;
    bool ok() const { return error.isEmpty(); }
    const QString &errorString() const { return error; }
};

// Appends `cards` after the last card of the open data file in one write,
// flushed and its length checked, then takes the new count. A file that
// would pass DataFile::MaxRecords is refused before anything is written; a
// failed write or flush leaves the file as it was, with the reason.
CardAppend appendCards(Session &s, const std::vector<HorseRec> &cards);
