#include "export/KfTxt.h"

#include "lists/ListLine.h"
#include "records/Cp932.h"
#include "records/Paths.h"
#include "records/Session.h"

#include <QDir>

#include <algorithm>
#include <cstring>

namespace {

// Records per walk of the file: one block of the data file, so that a block
// that fails costs one block read again record by record.
constexpr int Chunk = DataFile::BlockRecords;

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

QString unreadMessage(const QList<int> &unread, const QString &readError, const QString &target)
{
    constexpr int Shown = 10;
    QStringList numbers;
    for (int i = 0; i < std::min<int>(Shown, int(unread.size())); ++i)
        numbers << QString::number(unread.at(i));
    QString list = numbers.join(QStringLiteral(", "));
    if (unread.size() > Shown)
        list += QStringLiteral(" ほか");
    return QStringLiteral("%2 は書き出しましたが、読み込めなかった %1 件のカード"
                          "（レコード番号 %3）の行は空欄です。\n%4")
        .arg(unread.size())
        .arg(target, list, readError);
}

} // namespace

void appendTextLineRec(const HorseRec &rec, QByteArray &out)
{
    const qsizetype at = out.size();
    out.resize(at + TextLineRecSize);
    putLine(rec, out.data() + at);
}

QByteArray KfTxtExport::bytes(DataFile &file, int recCount, HorseRec &rec)
{
    m_unread.clear();
    m_readError.clear();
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
        if (!file.read(next, rec)) {
            if (m_unread.isEmpty())
                m_readError = file.errorString();
            m_unread.append(next);
        }
        putLine(rec, out.data() + qsizetype(next - 1) * TextLineRecSize);
        ++next;
    }
    return out;
}

bool KfTxtExport::write(Disk &disk, const QString &dir, DataFile &file, int recCount, HorseRec &rec)
{
    m_error.clear();
    const QString folder = withTrailingSeparator(dir);
    const QString name = QLatin1String(KfTxtName);
    const Result written = writeWholeFile(disk, folder, name, bytes(file, recCount, rec));
    m_written = written.ok();
    if (!m_written) {
        m_error = written.errorString();
        if (!m_unread.isEmpty())
            m_error += QStringLiteral("\n\n") + m_readError;
    } else if (!m_unread.isEmpty()) {
        // The file as the folder spells it: an earlier kf.txt kept its name.
        const QString target = folder + disk.entryName(folder, name);
        m_error = unreadMessage(m_unread, m_readError, QDir::toNativeSeparators(target));
    }
    return m_written && m_unread.isEmpty();
}

bool KfTxtExport::write(Session &s)
{
    return write(s.disk, s.DataDir, s.file, s.RecCount, s.Rec);
}
