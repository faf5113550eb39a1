#pragma once

// Single cards' lines and search text, for the tests: the program itself
// makes them only in the whole-file walks of lists/ListLine.h.

#include "lists/Folding.h"
#include "lists/ListLine.h"
#include "records/DataFile.h"
#include "records/HorseRec.h"

#include <QString>
#include <QStringList>
#include <QStringView>

struct Session;

// Writes field `f` of `rec` fitted to `width` bytes into `out` (emptied
// first, its capacity kept): FitWidth of the field's text.
void fittedFieldInto(const HorseRec &rec, Field f, qint16 width, QString &out);

// The KF export line: name, comma, sex-age, comma, owner; no record number.
QString kfExportLine(const HorseRec &rec);

// The text the search looks in: 20 of the card's fields, each as read, joined
// with nothing between them, so a search text can run from the last
// character of one field into the next. Code stands between RunStyle and
// Jockey, out of its record position; BodyWeight, the race record, the
// admission fields, SalePrice, Comment0, the two-year-old comments and
// Comment3d to Comment3g are not searched.
QString searchableText(const HorseRec &rec);

// The whole-file walks of lists/ListLine.h into plain lists of lines: every
// card's list line, and those of the cards in which `searchText` occurs.
bool allListLines(DataFile &file, int recCount, HorseRec &rec, QStringList &lines);
bool searchListLines(DataFile &file, int recCount, QStringView searchText, HorseRec &rec,
                     QStringList &lines, SearchMode mode = SearchMode::Exact);
bool allListLines(Session &s, QStringList &lines);
bool searchListLines(Session &s, QStringView searchText, QStringList &lines,
                     SearchMode mode = SearchMode::Exact);
