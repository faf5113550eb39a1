#pragma once

#include "lists/Folding.h"
#include "records/DataFile.h"
#include "records/HorseRec.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <array>
#include <optional>
#include <vector>

struct Session;

// The lines the list windows show, and the search over the cards.
//
// Column widths are bytes of code page 932, fitted with FitWidth: the name
// column is 20 bytes, sex-age 4, owner 34, so a column of full-width text
// holds half as many characters. Every field is taken as stored, trailing
// spaces included.

// Writes the code-page bytes of field `f` of `rec` fitted to `width` bytes
// (FitWidth of the field's text, encoded again) to `out`: exactly `width`
// bytes, nothing for a width of 0 or less. Returns the bytes written.
int fittedFieldBytesInto(const HorseRec &rec, Field f, qint16 width, char *out);

// The list line of record n: name, tab, sex-age, tab, owner, tab, a blank
// and n in decimal. The record number after the last tab is what a
// double-click opens; the rest is what a list window checks against the
// card before it opens it.
QString listLine(const HorseRec &rec, int n);

// The record number a list line ends with: the text after its last tab,
// leading blanks skipped, then its decimal digits. Nothing when there are
// no digits or the number is not a record number (1 to 32767). The columns
// before it may hold anything, tabs and digits too.
std::optional<qint16> listLineRecord(QStringView line);

// The search of the list windows. The text typed is prepared by searchKey:
// each character the code page can hold is taken through it, as the stored
// text was when the card was saved (an input method on Linux types U+301C
// for 〜 where the card reads back U+FF5E), and only such forms, which the
// code page itself merges, come to match; a character it cannot hold stays
// as typed. The comparison is then by UTF-16 code units: case, width and
// kana all differ. It looks in 20 of the card's fields, each as read, joined
// with nothing between them, so a search text can run from the last
// character of one field into the next (searchableText() in
// lists/ListLineSeams.h says which). An empty text is found in every card.
class CardMatcher
{
public:
    explicit CardMatcher(QStringView typed);

    // The text as it is compared.
    const QString &key() const { return m_key; }
    bool matches(const HorseRec &rec);

private:
    enum class Verdict { No, Yes, Decode };

    // The search on the stored bytes: the key's bytes looked for among the
    // bytes of the searched fields, a find counting only when it starts on
    // a character of its field and ending before any zero byte that ends
    // its field early. Used when each of the key's characters has one code
    // only; a card without such a find is decoded to decide when a zero byte
    // ends one of its fields early, when the key might run from one field
    // into one stored apart from it, or when a find runs over a field's end.
    Verdict searchBytes(const HorseRec &rec) const;

    // For the other keys, a quick look at the raw bytes first: a card can
    // only match when each of a few of the key's characters is found, in
    // one of the codes that read as it, among the bytes of the searched
    // fields. Most cards fail this and are never decoded.
    bool mayMatch(const HorseRec &rec) const;

    // The comparison itself: the searched fields decoded, the key looked for
    // in them.
    bool decodedContains(const HorseRec &rec);

    QString m_key;
    QByteArray m_bytes;                        // the key's bytes, when the byte search decides
    int m_pivot = 0;                           // the byte of m_bytes looked for first: the rarest
    std::vector<quint16> m_pairs;              // every two adjacent bytes of m_bytes
    std::array<bool, 256> m_pairStarts{};      // the first bytes of m_pairs
    std::vector<std::vector<quint16>> m_needs; // per character: the codes it may come from
    QString m_buffer;
};

// List lines kept small, as a list window holds up to 32,767 of them: the
// stored bytes of each line's name (trailing blanks dropped, which fitting
// puts back), the number of its tail (sex-age and owner, each different tail
// kept once) and its record number, some 15 bytes a card where the lines
// themselves take some 150. A line is made when asked for, the same text as
// the walks below make.
class CardLines
{
public:
    enum class Kind { List, Export };
    explicit CardLines(Kind kind = Kind::List) : m_kind(kind) {}

    Kind kind() const { return m_kind; }
    void clear();
    // Makes room for `lines` more lines, their names and tails at their
    // longest, so that adding them allocates nothing (a part of a walk
    // shared among threads is made ready on the calling thread).
    void reserve(int lines);
    void append(const HorseRec &rec, int n);
    // Appends the lines of `other` (of the same kind), as if its cards were
    // appended here in its order: a tail already kept here is shared, a new
    // one numbered as append() would number it. Lines made in parts (a
    // walk shared among threads) come together so, equal to lines made in
    // one go.
    void appendLines(const CardLines &other);
    // Gives back the room reserved and not taken.
    void squeeze();
    qsizetype size() const { return qsizetype(m_records.size()); }
    bool isEmpty() const { return m_records.empty(); }
    // The list line (or KF export line) of entry i.
    QString at(qsizetype i) const;
    QStringList toStringList() const;
    // The same lines, in the same order (lines made alike: the same cards
    // added the same way).
    bool operator==(const CardLines &other) const
    {
        return m_kind == other.m_kind && m_records == other.m_records && m_bytes == other.m_bytes
               && m_tails == other.m_tails;
    }

private:
    // Where a line starts is kept for every 64th line only; a line is found
    // from there over the lengths of the lines before it.
    static constexpr size_t BlockLines = 64;

    // The number of the tail of these bytes (two lengths, sex-age, owner),
    // kept now when it is new.
    quint16 tailNumber(QByteArrayView tail);
    QByteArrayView tailAt(quint16 tail) const;
    // Makes the tails' index `slotCount` slots (a power of two) and puts every
    // tail kept in it.
    void rehashTails(size_t slotCount);
    static constexpr quint16 NoTail = 0xFFFF;

    Kind m_kind;
    QByteArray m_bytes;                 // per line: the name's length and bytes, the tail's number
    std::vector<quint32> m_blockStarts; // where each block of lines starts in m_bytes
    std::vector<qint16> m_records;
    QByteArray m_tails;                 // per tail: two lengths, sex-age, owner
    std::vector<quint32> m_tailOffsets; // where each tail starts in m_tails
    // While lines are added: the tails' numbers by their bytes, open
    // addressing, NoTail where a slot is free.
    std::vector<quint16> m_tailSlots;
};

// Whole-file walks for the list windows. Each reads records 1 to `recCount`
// in blocks, shared among a few threads when the file is large and its
// reads can run side by side (DataFile::walkThreads(); the result is the
// same, in record order), and leaves `rec` (the working record) holding
// the last record; with no records `rec` is left alone. On a read error
// the result is emptied, `rec` is all zeros and the routine returns false
// with the reason in file.errorString() (that of the first failing read in
// record order), so that no partial list is taken for the whole.

// The list lines of the cards in which `searchText` occurs and, parallel to
// them, their KF export lines: name, comma, sex-age, comma, owner; no record
// number (Form3).
bool searchListLines(DataFile &file, int recCount, QStringView searchText, HorseRec &rec,
                     QStringList &lines, QStringList &exportLines);

// Every card's list line, an empty-named one too (Form5).
bool allListLines(DataFile &file, int recCount, HorseRec &rec, CardLines &lines);
// The list lines of the cards in which `searchText` occurs (Form2), compared
// as `mode` says.
bool searchListLines(DataFile &file, int recCount, QStringView searchText, HorseRec &rec,
                     CardLines &lines, SearchMode mode = SearchMode::Exact);

// The same over the program's shared state: Session::file, RecCount and Rec.
bool allListLines(Session &s, CardLines &lines);
bool searchListLines(Session &s, QStringView searchText, CardLines &lines,
                     SearchMode mode = SearchMode::Exact);
