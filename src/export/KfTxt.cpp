#include "export/KfTxt.h"

#include "lists/ListLine.h"
#include "records/Session.h"
#include "records/SharedWalk.h"

#include <QDir>

#include <algorithm>
#include <cstring>

namespace {

// The columns are fitted straight from the stored bytes, never decoded into
// a text first.
void putLine(const HorseRec &rec, char *out)
{
    std::memset(out, 0, TextLineRecSize);
    fittedFieldBytesInto(rec, Field::HorseName, 20, out);
    out[20] = '\t';
    fittedFieldBytesInto(rec, Field::SexAge, 4, out + 21);
    out[25] = '\t';
    fittedFieldBytesInto(rec, Field::OwnerName, 34, out + 26);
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

KfTxtExport::KfTxtExport(Disk &disk, const QString &dir, DataFile &file, int recCount,
                         HorseRec &rec)
    : Export(disk, dir, QLatin1String(KfTxtName), WholeFileName::AnyCase), m_file(file),
      m_recCount(recCount), m_rec(rec)
{
}

KfTxtExport::KfTxtExport(Session &s) : KfTxtExport(s.disk, s.DataDir, s.file, s.RecCount, s.Rec) {}

ResultOf<QByteArray> KfTxtExport::bytes()
{
    DataFile &file = m_file;
    const int recCount = m_recCount;
    m_unread.clear();
    m_readError.clear();
    if (recCount <= 0)
        return QByteArray();
    QByteArray out(qsizetype(recCount) * TextLineRecSize, Qt::Uninitialized);
    char *const lines = out.data(); // taken here: data() may detach
    // Each range of the walk writes its own lines, and keeps its own list of
    // the records it could not read; the lists join in record order.
    struct Part
    {
        QList<int> unread;
        QString readError; // the reason for the range's first unread record
    };
    const int threads = file.walkThreads(recCount);
    const int chunk = walkBlockRecords(threads);
    std::vector<Part> parts(static_cast<size_t>(threads));
    WalkBlocks blocks(recCount, threads);
    runOnThreads(threads, [&](int t) {
        const WalkRange r = walkRange(recCount, threads, t);
        Part &part = parts[size_t(t)];
        HorseRec *block = blocks.of(t);
        int next = r.first;
        while (next <= r.last) {
            const int count = std::min(r.last - next + 1, chunk);
            if (file.readBlockShared(next, count, block).ok()) {
                for (int i = 0; i < count; ++i)
                    putLine(block[i], lines + qsizetype(next - 1 + i) * TextLineRecSize);
                if (next + count - 1 == recCount)
                    block[0] = block[count - 1];
                next += count;
                continue;
            }
            // The block could not be read: read record `next` on its own,
            // and skip over it with a blank line if that fails too.
            if (const Result read = file.readBlockShared(next, 1, block); !read.ok()) {
                block[0].reset();
                if (part.unread.isEmpty())
                    part.readError = read.errorString();
                part.unread.append(next);
            }
            putLine(block[0], lines + qsizetype(next - 1) * TextLineRecSize);
            ++next;
        }
    });
    for (Part &part : parts) {
        if (m_unread.isEmpty())
            m_readError = part.readError;
        m_unread.append(std::move(part.unread));
    }
    if (!m_unread.isEmpty())
        file.failRead(m_readError);
    // The last range ends with the last record, left first in its block.
    m_rec = blocks.of(threads - 1)[0];
    return out;
}

Result KfTxtExport::finished(Result written)
{
    m_written = written.ok();
    if (!m_written) {
        if (m_unread.isEmpty())
            return written;
        return Result::failure(written.errorString() + QStringLiteral("\n\n") + m_readError);
    }
    if (m_unread.isEmpty())
        return written;
    // The file as the folder spells it: an earlier kf.txt kept its name.
    const QString target = dir() + disk().entryName(dir(), name());
    return Result::failure(unreadMessage(m_unread, m_readError, QDir::toNativeSeparators(target)));
}
