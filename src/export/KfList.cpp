/*
 * Collects the cards that match a filter text as two parallel lists of lines, and turns such lists
 * into the bytes of a text or CSV file. The lists are built first; each export object then holds
 * its own lines, so bytes() reads no cards. Both formats add their lines through one helper, which
 * keeps encoding and line ends alike.
 */
#include "export/KfList.h"

#include "lists/ListLine.h"
#include "records/Cp932.h"
#include "records/Session.h"

#include <array>

namespace {

const QByteArray CrLf = QByteArrayLiteral("\r\n");

// The notice heads the CSV file. Its blanks and "!" are ASCII; the example
// shows a name padded to 20 bytes before the comma, as every line is.
constexpr std::array<const char16_t *, 6> CsvNotice{{
    u"注意!",
    u"このＣＳＶファイルを他のソフト等で読み込む時は",
    u"馬名と性齢との間のスペースを無くし、左詰にして下さい。",
    u"<例>  ネシドルリィー      ,牝５,Pako ----- ネシドルリィー,牝５,Pako",
    u"の様にして下さい。ご理解頂けましたら面倒ですが、手動で作業して頂き",
    u"ここまでを削除して上詰にして保存して下さい。",
}};

void appendLine(QByteArray &out, QStringView line)
{
    out += Cp932::encode(line);
    out += CrLf;
}

} // namespace

bool kfListLines(DataFile &file, int recCount, QStringView filterText, HorseRec &rec, KfList &list)
{
    // One call fills both lists, which the CSV export later pairs by index.
    return searchListLines(file, recCount, filterText, rec, list.lines, list.exportLines);
}

bool kfListLines(Session &s, QStringView filterText, KfList &list)
{
    // The walk reads through s.Rec, so the card held there is lost once a record is read.
    return kfListLines(s.file, s.RecCount, filterText, s.Rec, list);
}

QByteArray kfListTxtBytes(const QStringList &List1)
{
    QByteArray out;
    // Only an estimate: longer lines make the buffer grow.
    out.reserve(List1.size() * 72);
    for (const QString &line : List1)
        appendLine(out, line);
    return out;
}

QByteArray kfListCsvBytes(const QStringList &List1, const QStringList &List2)
{
    QByteArray out;
    out.reserve(512 + List1.size() * 64);
    for (const char16_t *line : CsvNotice)
        appendLine(out, line);
    out += CrLf;
    // With three entries in List1 and two in List2, the third line is just CR LF; surplus List2
    // entries are dropped.
    for (qsizetype i = 0; i < List1.size(); ++i)
        appendLine(out, i < List2.size() ? QStringView(List2.at(i)) : QStringView());
    return out;
}

KfListTxtExport::KfListTxtExport(Disk &disk, const QString &dir, QStringList List1)
    : Export(disk, dir, QString::fromUtf16(KfListTxtName), WholeFileName::AnyCase),
      m_List1(std::move(List1))
{
}

ResultOf<QByteArray> KfListTxtExport::bytes()
{
    return kfListTxtBytes(m_List1);
}

KfListCsvExport::KfListCsvExport(Disk &disk, const QString &dir, QStringList List1,
                                 QStringList List2)
    : Export(disk, dir, QString::fromUtf16(KfListCsvName), WholeFileName::AnyCase),
      m_List1(std::move(List1)), m_List2(std::move(List2))
{
}

ResultOf<QByteArray> KfListCsvExport::bytes()
{
    return kfListCsvBytes(m_List1, m_List2);
}
