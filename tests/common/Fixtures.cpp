#include "common/Fixtures.h"

#include "records/Paths.h"

#include <QDir>
#include <QFile>
#include <QTest>

#include <chrono>
#include <cstring>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

HorseRec makeCard(const QString &name, const QString &owner)
{
    HorseRec rec;
    for (const FieldInfo &f : Fields)
        rec.setBlank(f.field);
    rec.setText(Field::HorseName, name);
    rec.setText(Field::OwnerName, owner);
    return rec;
}

void writeRecords(const QString &dir, const std::vector<HorseRec> &cards, const QString &fileName)
{
    QByteArray bytes;
    for (const HorseRec &r : cards)
        bytes.append(r.data(), HorseRec::Size);
    writeFile(withTrailingSeparator(dir) + fileName, bytes);
}

void writeCards(const QString &dir, const QStringList &names)
{
    std::vector<HorseRec> cards;
    for (const QString &n : names)
        cards.push_back(makeCard(n));
    writeRecords(dir, cards);
}

QByteArray readFile(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        qFatal("cannot read fixture %s", qPrintable(path));
    return f.readAll();
}

void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(bytes) != bytes.size())
        qFatal("cannot write fixture %s", qPrintable(path));
}

QStringList namesIn(const QByteArray &kfDat)
{
    QStringList out;
    for (qsizetype pos = 0; pos + HorseRec::Size <= kfDat.size(); pos += HorseRec::Size) {
        HorseRec rec;
        memcpy(rec.data(), kfDat.constData() + pos, HorseRec::Size);
        QString name = rec.text(Field::HorseName);
        while (name.endsWith(QLatin1Char(' ')))
            name.chop(1);
        out << name;
    }
    return out;
}

bool makeSpecialFile(const QString &path, const QString &kind)
{
    const QByteArray native = QFile::encodeName(path);
    if (kind == QLatin1String("fifo"))
        return ::mkfifo(native.constData(), 0666) == 0;
    if (kind == QLatin1String("folder"))
        return QDir().mkdir(path);
    if (kind == QLatin1String("device"))
        return QFile::link(QStringLiteral("/dev/null"), path);
    if (kind == QLatin1String("socket")) {
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        if (size_t(native.size()) >= sizeof addr.sun_path)
            return false;
        std::memcpy(addr.sun_path, native.constData(), size_t(native.size()));
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        if (fd < 0)
            return false;
        const bool ok = ::bind(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) == 0;
        ::close(fd); // the socket file stays
        return ok;
    }
    return false;
}

PipeWatchdog::PipeWatchdog(const QString &fifo, int afterMs)
{
    const QByteArray native = QFile::encodeName(fifo);
    m_thread = std::thread([this, native, afterMs] {
        const auto start = std::chrono::steady_clock::now();
        while (!m_stop) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            if (std::chrono::steady_clock::now() - start < std::chrono::milliseconds(afterMs))
                continue;
            // Fails with ENXIO while no reader waits.
            const int fd = ::open(native.constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            if (fd >= 0) {
                m_fired = true;
                ::close(fd);
            }
        }
    });
}

PipeWatchdog::~PipeWatchdog()
{
    m_stop = true;
    m_thread.join();
}
