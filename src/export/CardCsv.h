#pragma once

#include "export/Export.h"
#include "records/DataFile.h"
#include "records/Disk.h"
#include "records/HorseRec.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <array>
#include <utility>

// The spreadsheet CSV of every card: a header row of Japanese column names,
// then one row per card whose name is not blank, in file order: its record
// number, then its 36 fields in record order, then the card's check value.
// RFC 4180: a value that holds a
// comma, a double quote, CR or LF is quoted, its quotes doubled; rows end
// with CR LF. The import (CardCsvImport.h) reads the same columns back.

inline constexpr char16_t CardCsvName[] = u"KF全カード.csv";

// How the file is written. Excel on a Japanese system reads a CSV without a
// BOM as code page 932, so the UTF-8 form starts with one; the code-page
// form is for spreadsheets too old to read UTF-8.
enum class CsvEncoding { Utf8Bom, Cp932 };

inline constexpr char Utf8Bom[] = "\xEF\xBB\xBF";

// The first column: the record number the card had in KF.DAT. An import
// that updates takes it, with the check column, to find the card a row
// came from.
inline constexpr char16_t CardCsvNumberColumn[] = u"番号";

// The last column: a check value of the card's 544 bytes as they were when
// it was exported, so that an import can tell whether the card at that
// number is still that very card, untouched since.
inline constexpr char16_t CardCsvCheckColumn[] = u"照合";

namespace detail {
// The captions the main window shows beside the boxes, without the spaces
// that spread them out; where a box has no caption of its own (the two
// results, the three parts of the admission week, the comment lines), a
// short name of the same kind.
inline constexpr std::array<std::pair<Field, const char16_t *>, 36> cardCsvColumns{{
    {Field::HorseName, u"馬名"},
    {Field::OwnerName, u"馬主名"},
    {Field::EMail, u"E-Mail"},
    {Field::Url, u"URL"},
    {Field::SexAge, u"性齢"},
    {Field::Sire, u"父"},
    {Field::DamSire, u"母（父）"},
    {Field::RunStyle, u"脚質"},
    {Field::BodyWeight, u"馬体重"},
    {Field::Jockey, u"騎手"},
    {Field::Platform, u"生産"},
    {Field::Pass, u"パス"},
    {Field::RegDate, u"登録日"},
    {Field::ModDate, u"修正日"},
    {Field::Code, u"コード"},
    {Field::ResultA, u"戦績1"},
    {Field::ResultB, u"戦績2"},
    {Field::Equipment, u"装着品"},
    {Field::AdmitAge, u"入厩許可歳"},
    {Field::AdmitMonth, u"入厩許可月"},
    {Field::AdmitWeek, u"入厩許可週"},
    {Field::AdmitWeight, u"入厩馬体重"},
    {Field::SalePrice, u"売却価格"},
    {Field::Comment0, u"当歳コメント1"},
    {Field::Comment2a, u"二歳コメント1"},
    {Field::Comment2b, u"二歳コメント2"},
    {Field::Comment2c, u"二歳コメント3"},
    {Field::Comment3a, u"三歳コメント1"},
    {Field::Comment3b, u"三歳コメント2"},
    {Field::Comment3c, u"三歳コメント3"},
    {Field::Comment3d, u"三歳コメント4"},
    {Field::Comment3e, u"三歳コメント5"},
    {Field::Comment3f, u"三歳コメント6"},
    {Field::Comment3g, u"三歳コメント7"},
    {Field::OwnerNo, u"馬主NO"},
    {Field::KfMark, u"ＫＦ登録"},
}};

constexpr bool columnsInRecordOrder()
{
    for (std::size_t i = 0; i < cardCsvColumns.size(); ++i) {
        if (static_cast<std::size_t>(cardCsvColumns[i].first) != i)
            return false;
    }
    return true;
}
static_assert(columnsInRecordOrder(), "the CSV columns must follow record order");
} // namespace detail

// The column name of a field.
inline QString cardCsvColumnName(Field f)
{
    return QString::fromUtf16(detail::cardCsvColumns[static_cast<std::size_t>(f)].second);
}

// The header row's 38 names: the record number, every field, the check.
QStringList cardCsvHeader();

// The check value of a card: "K" and 16 hexadecimal digits (capitals) of a
// SHA-1 of its 544 bytes. The letter keeps a spreadsheet from taking it for
// a number (00…, 1E5…).
QString cardCsvCheck(const HorseRec &rec);

// The text a field's value is written as, before quoting: the field's text
// without the padding spaces at its end (spaces inside and at its start are
// kept), with an apostrophe put before it where a spreadsheet would take it
// for a formula (a first character of = + - @, tab or CR) and before an
// apostrophe that would otherwise read as one put there. The import takes
// exactly that apostrophe off again.
QString csvCellText(QStringView fieldText);

// True when the cell text begins with an apostrophe that csvCellText put
// there: one followed by = + - @, tab, CR, LF (a spreadsheet saves the CR LF
// after it as LF) or another apostrophe.
bool hasFormulaGuard(QStringView cellText);

// The header row in bytes, ending with CR LF; the UTF-8 form begins with
// the byte-order mark.
QByteArray cardCsvHeaderBytes(CsvEncoding encoding);

// Appends the row of card `n` (record number, every field, the card's
// check), ending with CR LF.
void appendCardCsvRow(QByteArray &out, int n, const HorseRec &rec, CsvEncoding encoding);

// The file of every card, written where the user chose. A record that
// cannot be read stops the export: a file with a card silently missing from
// it would be worse than none. The file is replaced whole (Export): a
// failure leaves an earlier file of that name as it was. The name is taken
// as typed: a file of another letter case beside it is left alone. A path
// that names the data file, or another of the program's own files in its
// folder (DataFolder::ownFileAt), is refused.
class CardCsvExport : public Export
{
public:
    // The file `path`, from records 1..recCount of `file`.
    CardCsvExport(Disk &disk, const QString &path, DataFile &file, int recCount,
                  CsvEncoding encoding);

    // The header row, then the row of every named card. On a read error the
    // reason says that the file was not written and gives the data file's.
    ResultOf<QByteArray> bytes() override;

    // The cards (rows after the header) in the bytes last made and written;
    // 0 after a failure.
    int cards() const { return m_cards; }

protected:
    Result refusal() override;
    Result finished(Result written) override;

private:
    QString m_path;
    DataFile &m_file;
    int m_recCount;
    CsvEncoding m_encoding;
    int m_cards = 0;
};
