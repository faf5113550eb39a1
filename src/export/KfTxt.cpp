#include "export/KfTxt.h"

#include "export/ExportMessage.h"
#include "lists/ListLine.h"
#include "records/Cp932.h"
#include "records/Paths.h"
#include "records/Session.h"

#include <QDir>

#include <algorithm>
#include <cstring>

namespace {

// Records per read while walking the file.
constexpr int Chunk = 1024;

// Writes `rec`'s field `f` fitted to `width` into exactly `width` bytes at
// `out`, without decoding it into a text first.
void putFitted(const HorseRec &rec, Field f, qint16 width, char *out)
{
    fittedFieldBytesInto(rec, f, width, out);
}

void putLine(const HorseRec &rec, char *out)
{
    std::memset(out, 0, TextLineRecSize);
    putFitted(rec, Field::HorseName, 20, out);
    out[20] = '\t';
    putFitted(rec, Field::SexAge, 4, out + 21);
    out[25] = '\t';
    putFitted(rec, Field::OwnerName, 34, out + 26);
    // Bytes 60 to 160 stay zero.
    out[161] = '\r';
    out[162] = '\n';
}

QString unreadMessage(const KfTxtReport &r, const QString &target)
{
    constexpr int Shown = 10;
    QStringList numbers;
    for (int i = 0; i < std::min<int>(Shown, int(r.unreadRecords.size())); ++i)
        numbers << QString::number(r.unreadRecords.at(i));
    QString list = numbers.join(QStringLiteral(", "));
    if (r.unreadRecords.size() > Shown)
        list += QStringLiteral(" ほか");
    return QStringLiteral("%2 は書き出しましたが、読み込めなかった %1 件のカード"
                          "（レコード番号 %3）の行は空欄です。\n%4")
        .arg(r.unreadRecords.size())
        .arg(target, list, r.readError);
}

} // namespace

void appendTextLineRec(const HorseRec &rec, QByteArray &out)
{
    const qsizetype at = out.size();
    out.resize(at + TextLineRecSize);
    putLine(rec, out.data() + at);
}

QByteArray kfTxtBytes(DataFile &file, int recCount, HorseRec &rec, KfTxtReport *report)
{
    if (recCount <= 0)
        return QByteArray();
    QByteArray out(qsizetype(recCount) * TextLineRecSize, Qt::Uninitialized);
    int next = 1;
    while (next <= recCount) {
        const int last = std::min(recCount, next + Chunk - 1);
        const bool ok = file.forEach(next, last, [&](int n, const HorseRec &r) {
            putLine(r, out.data() + qsizetype(n - 1) * TextLineRecSize);
            if (n == recCount)
                rec = r;
            next = n + 1;
            return true;
        });
        if (ok)
            continue;
        // The block could not be read: read record `next` on its own, and
        // skip over it with a blank line if that fails too.
        if (!file.read(next, rec) && report) {
            if (report->unreadRecords.isEmpty())
                report->readError = file.errorString();
            report->unreadRecords.append(next);
        }
        putLine(rec, out.data() + qsizetype(next - 1) * TextLineRecSize);
        ++next;
    }
    return out;
}

KfTxtReport writeKfTxt(Disk &disk, const QString &dir, DataFile &file, int recCount, HorseRec &rec)
{
    KfTxtReport report;
    const QByteArray bytes = kfTxtBytes(file, recCount, rec, &report);
    const WholeFileWrite write =
        writeWholeFile(disk, withTrailingSeparator(dir), QLatin1String(KfTxtName), bytes);
    report.written = write.ok();
    const QString shown = QDir::toNativeSeparators(write.path);

    if (!report.written) {
        report.errorString = exportFailedText(write);
        if (!report.unreadRecords.isEmpty())
            report.errorString += QStringLiteral("\n\n") + report.readError;
    } else if (!report.unreadRecords.isEmpty()) {
        report.errorString = unreadMessage(report, shown);
    }
    return report;
}

KfTxtReport writeKfTxt(Session &s)
{
    return writeKfTxt(s.disk, s.DataDir, s.file, s.RecCount, s.Rec);
}
