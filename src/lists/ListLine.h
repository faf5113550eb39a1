#pragma once

#include "lists/Folding.h"
#include "records/DataFile.h"
#include "records/HorseRec.h"

#include <QString>
#include <QStringList>
#include <QStringView>

#include <functional>
#include <optional>
#include <vector>

struct Session;

// The lines the list windows show, and the search over the cards.
//
// Column widths are bytes of code page 932, fitted with FitWidth: the name
// column is 20 bytes, sex-age 4, owner 34, so a column of full-width text
// holds half as many characters. Every field is taken as stored, trailing
// spaces included.

// Writes field `f` of `rec` fitted to `width` bytes into `out` (emptied
// first, its capacity kept): FitWidth of the field's text, without a string
// of its own per call.
void fittedFieldInto(const HorseRec &rec, Field f, qint16 width, QString &out);

// The list line of record n: name, tab, sex-age, tab, owner, tab, a blank
// and n in decimal. The record number after the last tab is what a
// double-click opens.
QString listLine(const HorseRec &rec, int n);

// The record number a list line ends with: the text after its last tab,
// leading blanks skipped, then its decimal digits. Nothing when there are
// no digits or the number is not a record number (1 to 32767). The columns
// before it may hold anything, tabs and digits too.
std::optional<qint16> listLineRecord(QStringView line);

// The KF export line: name, comma, sex-age, comma, owner; no record number.
QString kfExportLine(const HorseRec &rec);

// The text the search looks in: 20 of the card's fields, each as read, joined
// with nothing between them, so a search text can run from the last
// character of one field into the next. Code stands between RunStyle and
// Jockey, out of its record position; BodyWeight, the race record, the
// admission fields, SalePrice, Comment0, the two-year-old comments and
// Comment3d to Comment3g are not searched.
QString searchableText(const HorseRec &rec);

// The same, written into `out` (emptied first, its capacity kept) so that a
// walk over every card decodes into one buffer.
void searchableTextInto(const HorseRec &rec, QString &out);

// The search of the list windows. The text typed is prepared by searchKey:
// each character the code page can hold is taken through it, as the stored
// text was when the card was saved (an input method on Linux types U+301C
// for 〜 where the card reads back U+FF5E), and only such forms, which the
// code page itself merges, come to match; a character it cannot hold stays
// as typed. The comparison is then by UTF-16 code units: case, width and
// kana all differ. An empty text is found in every card.
class CardMatcher
{
public:
    explicit CardMatcher(QStringView typed);

    // The text as it is compared.
    const QString &key() const { return m_key; }
    bool matches(const HorseRec &rec);

private:
    // A quick look at the raw bytes first: a card can only match when each
    // of a few of the key's characters is found, in one of the codes that
    // read as it, among the bytes of the searched fields. Most cards fail
    // this and are never decoded; those that pass are compared in full.
    bool mayMatch(const HorseRec &rec) const;

    QString m_key;
    std::vector<std::vector<quint16>> m_needs; // per character: the codes it may come from
    QString m_buffer;
};

// Whole-file walks for the list windows. Each reads records 1 to `recCount`
// in record order, in blocks, and leaves `rec` (the working record) holding
// the last record read; with no records `rec` is left alone. On a read
// error the result is emptied, `rec` is all zeros and the routine returns
// false with the reason in file.errorString(), so that no partial list is
// taken for the whole.

// Every card's list line, an empty-named one too (Form5).
bool allListLines(DataFile &file, int recCount, HorseRec &rec, QStringList &lines);

// The list lines of the cards in which `searchText` occurs (Form2), compared
// as `mode` says.
bool searchListLines(DataFile &file, int recCount, QStringView searchText, HorseRec &rec,
                     QStringList &lines, SearchMode mode = SearchMode::Exact);

// Hands each card in which `searchText` occurs (CardMatcher, or FoldedMatcher
// for the tolerant search) to `visit` with its record number, in record
// order. Nothing of what was visited is to be kept when it returns false.
bool forEachMatch(DataFile &file, int recCount, QStringView searchText, HorseRec &rec,
                  const std::function<void(int n, const HorseRec &card)> &visit,
                  SearchMode mode = SearchMode::Exact);

// The same over the program's shared state: Session::file, RecCount and Rec.
bool allListLines(Session &s, QStringList &lines);
bool searchListLines(Session &s, QStringView searchText, QStringList &lines,
                     SearchMode mode = SearchMode::Exact);
