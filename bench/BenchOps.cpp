#include "BenchOps.h"

#include "records/Session.h"

#include <QFile>

#include <memory>

namespace {

struct Fixture
{
    LocalDisk disk;
    std::unique_ptr<Session> session;
    QString dir;
    QString master;

    void restore()
    {
        session.reset();
        QFile::remove(dir + QStringLiteral("KF.DAT"));
        if (!QFile::copy(master, dir + QStringLiteral("KF.DAT")))
            qFatal("cannot restore KF.DAT");
    }
    Session &open()
    {
        if (!session) {
            session = std::make_unique<Session>(disk, dir);
            if (!session->DatOpen())
                qFatal("%s", qPrintable(session->file.errorString()));
        }
        return *session;
    }
};

} // namespace

std::vector<Op> programOps(const QString &dir, const QString &master, int)
{
    auto fx = std::make_shared<Fixture>();
    fx->dir = dir;
    fx->master = master;

    std::vector<Op> ops;
    ops.push_back({QStringLiteral("DatOpen"), Floor::Read,
                   [fx] {
                       Session s(fx->disk, fx->dir);
                       if (!s.DatOpen())
                           qFatal("DatOpen failed");
                   },
                   {}});
    return ops;
}
