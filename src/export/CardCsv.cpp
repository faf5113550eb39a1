#include "export/CardCsv.h"

#include "records/Backups.h"
#include "records/Cp932.h"
#include "records/DataFolder.h"
#include "records/Paths.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>

#include <csv.h>

#include <algorithm>

namespace {

const QByteArray CrLf = QByteArrayLiteral("\r\n");

bool startsFormula(QChar c)
{
    return c == u'=' || c == u'+' || c == u'-' || c == u'@' || c == u'\t' || c == u'\r';
}

QByteArray encoded(QStringView text, CsvEncoding encoding)
{
    return encoding == CsvEncoding::Utf8Bom ? text.toUtf8() : Cp932::encode(text);
}

// True when `path` names the open data file, by any spelling or link.
bool isDataFile(Disk &disk, const QString &path, DataFile &file)
{
    if (!file.isOpen())
        return false;
#ifndef Q_OS_WIN
    const ResultOf<FileId> target = disk.idOf(path);
    const ResultOf<FileId> data = disk.idOf(file.path());
    return target.ok() && data.ok() && *target == *data;
#else
    // Every file has the same id here (see WinFile::id): compare the names.
    Q_UNUSED(disk);
    const QString target = QFileInfo(path).canonicalFilePath();
    return !target.isEmpty()
           && target.compare(QFileInfo(file.path()).canonicalFilePath(), Qt::CaseInsensitive) == 0;
#endif
}

// Appends `value` (bytes of one cell in the file's encoding) to `out`,
// quoted when it holds a comma, a double quote or a control byte other than
// a tab (CR and LF among them).
void appendCsvValue(QByteArray &out, QByteArrayView value)
{
    // A control byte other than a tab (a card from an older file may hold
    // one) is quoted too: the import takes such bytes only inside quotes,
    // and refuses them elsewhere as the mark of a file that is not text.
    bool quote = false;
    for (char c : value) {
        const auto b = static_cast<unsigned char>(c);
        if (c == ',' || c == '"' || (b < 0x20 && c != '\t')) {
            quote = true;
            break;
        }
    }
    if (!quote) {
        out += value;
        return;
    }
    // csv_write quotes the whole value and doubles its quotes; asked with no
    // room it says how much it needs. A code-page-932 trail byte is never a
    // quote, a comma, CR or LF (it lies in 0x40-0xFC), so the bytes can be
    // quoted as they are in either encoding.
    const size_t need = csv_write(nullptr, 0, value.data(), size_t(value.size()));
    const qsizetype at = out.size();
    out.resize(at + qsizetype(need));
    csv_write(out.data() + at, need, value.data(), size_t(value.size()));
}

} // namespace

QStringList cardCsvHeader()
{
    QStringList names{QString::fromUtf16(CardCsvNumberColumn)};
    for (const FieldInfo &f : Fields)
        names << cardCsvColumnName(f.field);
    names << QString::fromUtf16(CardCsvCheckColumn);
    return names;
}

QString cardCsvCheck(const HorseRec &rec)
{
    const QByteArray sha = QCryptographicHash::hash(QByteArrayView(rec.data(), HorseRec::Size),
                                                    QCryptographicHash::Sha1);
    return QLatin1Char('K') + QString::fromLatin1(sha.first(8).toHex().toUpper());
}

bool hasFormulaGuard(QStringView cellText)
{
    // An LF counts as well: spreadsheets save the CR LF of a value as LF.
    return cellText.size() >= 2 && cellText[0] == u'\''
           && (startsFormula(cellText[1]) || cellText[1] == u'\n' || cellText[1] == u'\'');
}

QString csvCellText(QStringView fieldText)
{
    const QStringView text = withoutPadding(fieldText);
    // "'abc" is left alone (the import keeps an apostrophe before a letter),
    // but "'=x" and "''" get one more, or the import would take theirs off.
    if ((!text.isEmpty() && startsFormula(text[0])) || hasFormulaGuard(text))
        return QLatin1Char('\'') + text.toString();
    return text.toString();
}

QByteArray cardCsvHeaderBytes(CsvEncoding encoding)
{
    QByteArray out;
    if (encoding == CsvEncoding::Utf8Bom)
        out += Utf8Bom;
    const QStringList names = cardCsvHeader();
    for (qsizetype i = 0; i < names.size(); ++i) {
        if (i > 0)
            out += ',';
        appendCsvValue(out, encoded(names[i], encoding));
    }
    out += CrLf;
    return out;
}

void appendCardCsvRow(QByteArray &out, int n, const HorseRec &rec, CsvEncoding encoding)
{
    out += QByteArray::number(n);
    for (const FieldInfo &f : Fields) {
        out += ',';
        appendCsvValue(out, encoded(csvCellText(rec.text(f.field)), encoding));
    }
    out += ',';
    out += cardCsvCheck(rec).toLatin1();
    out += CrLf;
}

CardCsvExport::CardCsvExport(Disk &disk, const QString &path, DataFile &file, int recCount,
                             CsvEncoding encoding)
    : Export(disk, QFileInfo(path).absolutePath(), QFileInfo(path).fileName(),
             WholeFileName::Exact),
      m_path(path), m_file(file), m_recCount(recCount), m_encoding(encoding)
{
}

ResultOf<QByteArray> CardCsvExport::bytes()
{
    m_cards = 0;
    QByteArray out = cardCsvHeaderBytes(m_encoding);
    // A full card takes about 700 bytes; most are far shorter.
    out.reserve(out.size() + qsizetype(std::max(m_recCount, 0)) * 256);
    int cards = 0;
    const bool read = m_file.forEach(1, m_recCount, [&](int n, const HorseRec &rec) {
        // Blank-named cards are the ones the sort drops; they are no horse.
        if (isBlankName(rec.text(Field::HorseName)))
            return true;
        appendCardCsvRow(out, n, rec, m_encoding);
        ++cards;
        return true;
    });
    if (!read) {
        const QString shown = QDir::toNativeSeparators(dir() + name());
        return Result::failure(
            QStringLiteral("カードを読み込めないため、%1 を書き出せませんでした。"
                           "前に書き出したファイルがあれば、そのまま残っています。\n%2")
                .arg(shown, m_file.errorString()));
    }
    m_cards = cards;
    return out;
}

Result CardCsvExport::refusal()
{
    // The save dialog lets the user pick any file: the rename would put the
    // CSV where the cards, the settings or the backups were, or (in another
    // letter case) where the next start would take it for the cards.
    const QString dataDir = withTrailingSeparator(QFileInfo(m_file.path()).absolutePath());
    const QString own =
        m_file.isOpen() ? DataFolder::ownFileAt(disk(), dataDir, m_path) : QString();
    if (own.isEmpty() && !isDataFile(disk(), m_path, m_file))
        return Result();
    const QString typed = QDir::toNativeSeparators(m_path);
    // The file's own name is said too: a link or another spelling does not
    // show which file it would have been.
    if (own.isEmpty() || own == DataFile::FileName || own == DataFile::SortCopyName)
        return Result::failure(QStringLiteral("%1 はケルファのデータファイル（%2）です。表計算用 "
                                              "CSV は別の名前で書き出して下さい。")
                                   .arg(typed, own.isEmpty() ? DataFile::FileName : own));
    if (own == Backups::FolderName)
        return Result::failure(QStringLiteral("%1 はケルファのバックアップを置く場所です。表計算用 "
                                              "CSV は別の場所に書き出して下さい。")
                                   .arg(typed));
    return Result::failure(QStringLiteral("%1 はケルファが使うファイル（%2）です。表計算用 CSV "
                                          "は別の名前で書き出して下さい。")
                               .arg(typed, own));
}

Result CardCsvExport::finished(Result written)
{
    // The writer's message names the file and says whether an earlier one
    // is kept.
    if (!written.ok())
        m_cards = 0;
    return written;
}
