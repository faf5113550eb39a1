/*
 * Gives the fuzz targets their common tools: taking an input apart, printing values, keeping a
 * scratch folder and stopping on a broken invariant. Input moves one position forward through the
 * bytes, so the order in which a target calls its readers decides what each of them gets. The file
 * helpers do not return errors but end in fail(), which aborts, so a target never goes on with a
 * file that was not properly written or read.
 */
#include "FuzzSupport.h"

#include "records/Cp932.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace fuzz {

namespace {

// The searched fields in the order they are joined.
constexpr Field Searched[] = {
    Field::HorseName, Field::OwnerName, Field::EMail,     Field::Url,     Field::SexAge,
    Field::Sire,      Field::DamSire,   Field::RunStyle,  Field::Code,    Field::Jockey,
    Field::Platform,  Field::Pass,      Field::RegDate,   Field::ModDate, Field::Equipment,
    Field::Comment3a, Field::Comment3b, Field::Comment3c, Field::OwnerNo, Field::KfMark,
};

} // namespace

QString plainSearchable(const HorseRec &rec)
{
    QString out;
    for (Field f : Searched)
        out += rec.text(f);
    return out;
}

void fail(const char *what, const char *file, int line, const QByteArray &detail)
{
    std::fprintf(stderr, "\n%s:%d: invariant broken: %s\n", file, line, what);
    if (!detail.isEmpty())
        std::fprintf(stderr, "%s\n", detail.constData());
    // abort() need not flush open streams, so the message is pushed out first.
    std::fflush(stderr);
    std::abort();
}

QByteArray describe(QStringView text)
{
    QByteArray out = "\"";
    for (QChar c : text) {
        const char16_t u = c.unicode();
        if (u >= 0x20 && u < 0x7F && u != u'\\' && u != u'"')
            out += char(u);
        else
            out += "\\u" + QByteArray::number(u, 16).rightJustified(4, '0');
    }
    return out + "\" (" + QByteArray::number(text.size()) + " units)";
}

QByteArray describe(const QString &text)
{
    return describe(QStringView(text));
}

QByteArray describe(QByteArrayView bytes)
{
    return QByteArray(bytes.data(), bytes.size()).toHex(' ') + " ("
           + QByteArray::number(bytes.size()) + " bytes)";
}

QByteArray describe(const QByteArray &bytes)
{
    return describe(QByteArrayView(bytes));
}

QByteArray describe(const QStringList &list)
{
    QByteArray out = "{";
    for (const QString &s : list)
        out += (out.size() > 1 ? ", " : "") + describe(s);
    return out + "}";
}

uint8_t Input::byte()
{
    return m_pos < m_size ? m_data[m_pos++] : 0;
}

quint16 Input::u16()
{
    // Two statements fix the order of the reads, which a single expression would leave open. Bytes
    // 34 12 give 0x1234, and a lone last byte 34 gives 0x0034.
    const quint16 lo = byte();
    const quint16 hi = byte();
    return quint16(lo | hi << 8);
}

HorseRec Input::record()
{
    HorseRec rec;
    const size_t n = std::min<size_t>(remaining(), HorseRec::Size);
    std::memcpy(rec.data(), m_data + m_pos, n);
    m_pos += n;
    return rec;
}

QByteArray Input::restAsBytes()
{
    QByteArray out(reinterpret_cast<const char *>(m_data + m_pos), qsizetype(m_size - m_pos));
    m_pos = m_size;
    return out;
}

QString Input::text(qsizetype units)
{
    QString out;
    // Capped by what the input can supply, so a huge `units` does not reserve memory for text that
    // cannot come.
    out.reserve(std::min(units, qsizetype(remaining() / 2)));
    while (out.size() < units && remaining() >= 2)
        out.append(QChar(u16()));
    return out;
}

QString Input::restAsText()
{
    QString out = text(qsizetype(remaining() / 2));
    // text() leaves an odd last byte unread; this steps over it so that remaining() becomes 0.
    m_pos = m_size;
    return out;
}

// For the bytes 83 6C 41 a `max` of 1 gives 0, 2 gives 2 and 3 gives 3. Only lead bytes are
// tested; whatever follows one counts as its trail.
qsizetype charBoundaryAtOrBefore(QByteArrayView bytes, qsizetype max)
{
    qsizetype at = 0;
    while (at < bytes.size()) {
        const qsizetype next = Cp932::isLeadByte(uchar(bytes[at])) ? at + 2 : at + 1;
        if (next > max || next > bytes.size())
            break;
        at = next;
    }
    return at;
}

QString scratchDir()
{
    // Made on the first call and deleted at normal exit. abort() skips destructors, so after a
    // broken invariant the folder stays.
    static const auto dir = [] {
        auto d = std::make_unique<QTemporaryDir>();
        if (!d->isValid())
            fail("a scratch folder can be made", __FILE__, __LINE__,
                 d->errorString().toLocal8Bit());
        return d;
    }();
    return dir->path() + QLatin1Char('/');
}

QString freshScratchFile(const QString &name, QByteArrayView bytes)
{
    const QString dir = scratchDir();
    // Hidden and system files go too. A leftover kf.dat beside a new KF.DAT would let one input
    // affect the next.
    for (const QString &entry : QDir(dir).entryList(QDir::Files | QDir::Hidden | QDir::System)) {
        if (!QFile::remove(dir + entry))
            fail("the scratch folder can be emptied", __FILE__, __LINE__, entry.toLocal8Bit());
    }
    writeFile(dir + name, bytes);
    return dir + name;
}

QByteArray readFile(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        fail("the file can be read back", __FILE__, __LINE__, f.errorString().toLocal8Bit());
    return f.readAll();
}

void writeFile(const QString &path, QByteArrayView bytes)
{
    QFile f(path);
    // Flushing here brings out a write error that buffering would otherwise hold back until the
    // file closes.
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)
        || f.write(bytes.data(), bytes.size()) != bytes.size() || !f.flush())
        fail("the input can be written to a file", __FILE__, __LINE__,
             f.errorString().toLocal8Bit());
}

} // namespace fuzz
